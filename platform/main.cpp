// Entry of the game program k390-vivid.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("k390-vivid %s\n", "0.3.0");
      return 0;
    }
  return 0;
}
