#pragma once

// The short notification sound of a new attendee question. The desktop's sound theme is used
// when it has a message sound; otherwise a short synthesised "pop" is played. Without an audio
// output device the sound is off, said once in the log.

#include <memory>

namespace qv {

class SystemSound {
 public:
  // Plays the notification once; never blocks and never fails loudly.
  static void playNotification();
  // Whether the last call found an audio output to play on.
  static bool outputAvailable();
};

}  // namespace qv
