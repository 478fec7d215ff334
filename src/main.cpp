// Quorvella: the presenter's application. The entry chooses the mode from the command line.

#include <cstdio>
#include <cstring>
#include <string_view>

namespace {

struct Mode {
  const char* flag;
  const char* summary;
};

// The command-line modes this build has.
constexpr Mode kModes[] = {
    {"--help", "print the command-line modes and exit"},
};

int printHelp() {
  std::printf("Usage: quorvella [mode]\n\nModes:\n");
  for (const auto& m : kModes) std::printf("  %-14s %s\n", m.flag, m.summary);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") return printHelp();
  }
  if (argc > 1) {
    std::fprintf(stderr, "quorvella: unknown mode \"%s\"; see quorvella --help\n", argv[1]);
    return 2;
  }
  return printHelp();
}
