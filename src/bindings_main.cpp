// quillvane_bindings: writes the front-end's typed command bindings, generated from the desktop
// application's command table, to the file named by its one argument (standard output when
// none), so the page's sources follow the table.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "desktop/bindings_ts.h"

int main(int argc, char** argv) {
  std::string text = qv::desktop::current_bindings();
  if (argc < 2) {
    std::cout << text;
    return 0;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) {
    std::fprintf(stderr, "quillvane_bindings: couldn't write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
