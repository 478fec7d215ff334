// The build's own check that every way a child is set up fits the little stack it runs on before
// exec (support/ChildStackCheck.h): fails the build, the release build's included, where one does
// not. usage: check-child-stack

#include <cstdio>

#include "support/ChildStackCheck.h"

int main() {
  const std::vector<std::string> problems = qv::test::childstack::problems();
  for (const std::string& problem : problems) std::fprintf(stderr, "child start on a little stack: %s\n", problem.c_str());
  std::printf("%s\n", problems.empty() ? "every child start fits its little stack" : "a child start overruns its stack");
  return problems.empty() ? 0 : 1;
}
