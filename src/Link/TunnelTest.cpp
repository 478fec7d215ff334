/*
 * Runs one tunnel launch from the command line and turns its outcome into a single printed line
 * and an exit status. The port is parsed first, and only a valid one leads to an application
 * object, whose event loop starts the coroutine. That coroutine awaits the launch, prints the
 * line, lets the tunnel go and then ends the loop with the status.
 */
#include "TunnelTest.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <exception>

#include "Link/QuickTunnel.h"

namespace qv {

namespace {

// "%.1f"; outside the coroutine, whose frame cannot hold the array.
std::string oneDecimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

QCoro::Task<void> runThenQuit(quint16 port) {
  int status = 1;
  {
    QuickTunnel tunnel;  // gone (its client ended) before the loop is asked to end
    status = co_await TunnelTest::run(tunnel, port, TunnelTest::timeout, stdout);
  }
  QCoreApplication::exit(status);
}

}  // namespace

std::optional<quint16> TunnelTest::port(const std::vector<std::string>& arguments) {
  auto at = std::find(arguments.begin(), arguments.end(), "--tunnel-test");
  if (at == arguments.end() || std::next(at) == arguments.end()) return std::nullopt;
  std::string_view text = *std::next(at);
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // At most 16 digits keep the sum under 10^16, which fits a 64-bit unsigned long. Leading zeros
  // count towards the limit.
  if (text.empty() || text.size() > 16) return std::nullopt;
  unsigned long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  // "-0" passes as port 0, while "-1" and "65536" give none.
  if (value > 65535 || (negative && value != 0)) return std::nullopt;
  return static_cast<quint16>(value);
}

std::optional<int> TunnelTest::runIfRequested(int argc, char** argv, const std::vector<std::string>& arguments) {
  const std::optional<quint16> chosen = port(arguments);
  if (!chosen) return std::nullopt;
  QCoreApplication app(argc, argv);
  // The zero timer fires only once exec() is turning, because an exit() called before that would
  // have no effect.
  QTimer::singleShot(0, &app, [p = *chosen] { runThenQuit(p); });
  return app.exec();
}

QCoro::Task<int> TunnelTest::run(QuickTunnel& tunnel, quint16 port, std::chrono::milliseconds timeout, std::FILE* out) {
  const auto started = std::chrono::steady_clock::now();
  std::string line;
  int status = 0;
  try {
    const QUrl url = co_await tunnel.start(port, timeout);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    line = "TUNNEL READY " + url.toString().toStdString() + " in " + oneDecimal(elapsed.count()) + " s";
    tunnel.stop();
  } catch (const std::exception& e) {
    // A failed start has already stopped its client.
    // One line even when the client's own output (with its line breaks) ends the description.
    line = "TUNNEL FAIL ";
    bool lineBreak = false;
    for (const char c : std::string_view(e.what())) {
      if (c == '\n' || c == '\r') {
        lineBreak = true;
        continue;
      }
      // A run of breaks becomes one space: "a\r\n\nb" gives "a b". Breaks at the end add nothing,
      // since the space waits for a following character.
      if (lineBreak && !line.ends_with(' ')) line += ' ';
      lineBreak = false;
      line += c;
    }
    status = 1;
  }
  std::fputs((line + "\n").c_str(), out);
  std::fflush(out);
  co_return status;
}

}  // namespace qv
