// Entry of the `quillvane` console program. Kept thin: everything happens in the command layer.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argc;
  (void)argv;
  std::fputs("quillvane: the command line is not built yet\n", stderr);
  return 1;
}
