// Quorvella: the presenter's application.

#include "App/QuorvellaApp.h"

int main(int argc, char** argv) { return qv::QuorvellaApp::run(argc, argv); }
