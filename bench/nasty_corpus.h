// The nasty corpus: notes shaped to make one search or one write expensive (one word repeated over
// megabytes, one line of a megabyte, a hundred thousand headings or links, ten thousand tags),
// each with the queries that reach into it. Shared by the benchmark that measures them and the
// end-to-end test that runs small versions of them. Deterministic.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qv::bench {

struct NastyNote {
  std::string name;                  // the shape
  std::string title;                 // the note's title: its name unless the shape is the title
  std::string content;               // the body
  std::vector<std::string> tags;
  std::vector<std::string> queries;  // searches that hit the note
};

// The shapes at full size (about 4 MiB at most), every size divided by `shrink`.
std::vector<NastyNote> nasty_corpus(std::size_t shrink = 1);

}  // namespace qv::bench
