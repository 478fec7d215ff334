// Leak reports the sanitizer build leaves out, for the test programs and for the program itself.

extern "C" {

// Allocations that system libraries keep for the life of the process. Qt's own allocations are
// listed because its network threads may still hold them while the process exits; a leak of an
// object our code allocates is still reported, since its stack starts in our code.
const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libdbus\n"
         "leak:libglib\n"
         "leak:libQt6Core.so\n"
         "leak:libQt6Network.so\n"
         // OpenSSL's own allocations: Qt's TLS backend holds certificates and sessions in those
         // threads too, and the unwinder stops inside the library, so such a report never reaches
         // the frame that would name its owner.
         "leak:libcrypto.so\n"
         // The HEVC encoder keeps one allocation of its own setup for the process.
         "leak:libx265\n"
         // The sound server's client library, which Qt Multimedia loads, keeps its context.
         "leak:libpulse\n";
}

}
