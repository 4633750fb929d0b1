// The answer trace: the notes an answer has touched (the lit list, each with a strength and a
// hit flag) and the spark the memory graph plays from them, a list of jumps from the question
// along the links between notes. Routes follow links (either direction) for at most 3 hops; a
// lit note with nothing of the spark that near starts a new spark at the question.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/ask/event.h"
#include "core/index/graph.h"
#include "core/index/records.h"

namespace qv::ask {
class NotesSource;
}

namespace qv::trace {

struct LitNote {
  NoteSummary note;  // as first lit; later lightings do not replace it
  double strength = 0;  // 0..1; only ever rises
  bool hit = false;     // read, or cited by the answer; once set it stays set
};

// In the order the notes were first lit, one entry per note id.
using LitList = std::vector<LitNote>;

// Lights a note: a note already lit keeps the larger strength (a strength that is not a number
// changes nothing) and gains the hit flag when given; a new note joins the end of the list.
void light(LitList& lit, const NoteSummary& note, double strength, bool hit);
// light at 1.0 with the hit flag.
void light_hit(LitList& lit, const NoteSummary& note);

// (note id, weight) per lit note, in list order. Without a cited list the weight is the
// strength; with one (even empty) a cited note weighs 1.0, another hit note 0.3, the rest 0.08.
std::vector<std::pair<std::string, double>> weights(const LitList& lit, std::optional<std::span<const ask::Source>> cited);

// The spark over `graph` for the weighted notes in the order given.
std::vector<TraceStep> routes(std::span<const std::pair<std::string, double>> order, const Graph& graph);

// The trace of a lit list: the notes weighed, sorted by weight (stable, heaviest first) and
// routed over the notes source's graph. A graph that cannot be read gives an empty trace.
std::vector<TraceStep> lit_event(const LitList& lit, ask::NotesSource& notes,
                                 std::optional<std::span<const ask::Source>> cited = std::nullopt);

}  // namespace qv::trace
