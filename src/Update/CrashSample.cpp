/*
 * Builds one sample crash diagnostic, runs it through the scrubber and posts it to the URL named
 * on the command line. The string printed first is the one that is posted, so the output shows
 * exactly what was sent. The call blocks on a local event loop until the reply finishes or the
 * time limit ends. An empty result lets the program start normally; a number is its exit code.
 */
#include "Update/CrashSample.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <cstdio>
#include <memory>
#include <optional>

#include "Update/CrashScrub.h"

namespace qv::crashsample {

std::string sampleBody() {
  const nlohmann::json frame = {{"binaryName", "quorvella"},
                                {"binaryUUID", QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()},
                                {"offsetIntoBinaryTextSegment", 4242}};
  // With the home folder /home/user the reason goes in as "sample from /home/user/x" and leaves
  // the scrubber as "sample from /home/<path>".
  const nlohmann::json diagnostic = {
      {"callStackTree",
       {{"callStacks", nlohmann::json::array({{{"threadAttributed", true}, {"callStackRootFrames", {frame}}}})}}},
      {"diagnosticMetaData",
       {{"exceptionType", 1}, {"signal", 11}, {"terminationReason", "sample from " + QDir::homePath().toStdString() + "/x"}}}};
  try {
    // dump() throws on a string that isn't valid UTF-8; the body is then empty.
    return crashscrub::report({diagnostic}, crashscrub::currentInfo()).dump();
  } catch (const nlohmann::json::exception&) {
    return {};
  }
}

std::optional<int> runIfRequested(int argc, char** argv, const std::vector<std::string>& arguments) {
  auto it = std::find(arguments.begin(), arguments.end(), "--crash-send-sample");
  if (it == arguments.end() || it + 1 == arguments.end()) return std::nullopt;
  const QUrl url(QString::fromStdString(*(it + 1)), QUrl::StrictMode);
  // A relative text such as "collector/path" is a valid QUrl too, so scheme and host are asked for
  // as well.
  if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return std::nullopt;

  // Tried after the application object exists; a run of its own makes one.
  std::optional<QCoreApplication> own;
  // Declared before the network objects, so it is destroyed after them.
  if (!QCoreApplication::instance()) own.emplace(argc, argv);
  const std::string body = sampleBody();
  std::printf("%s\n", body.c_str());
  std::fflush(stdout);

  QNetworkAccessManager network;
  QNetworkRequest request(url);
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  // A redirect isn't followed: its 3xx status is printed and gives exit code 1.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  std::unique_ptr<QNetworkReply> reply(network.post(request, QByteArray::fromStdString(body)));
  // At most 20 seconds; the answer is read whole once the reply finished, or not at all.
  QEventLoop loop;
  QTimer limit;
  limit.setSingleShot(true);
  QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
  limit.start(20000);
  // A reply that has already finished would never quit the loop, which would then run to the
  // limit.
  if (!reply->isFinished()) loop.exec();
  int status = 0;
  std::string answer;
  if (reply->isFinished()) {
    const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    status = code.isValid() ? code.toInt() : 0;
    const QByteArray data = reply->readAll();
    const QString text = QString::fromUtf8(data);
    // Bytes that aren't valid UTF-8 don't survive the round trip, and the answer is then printed
    // as empty.
    if (text.toUtf8() == data) answer = data.toStdString();
  } else {
    reply->abort();
  }
  std::printf("CRASH SAMPLE %d %s\n", status, answer.c_str());
  std::fflush(stdout);
  return status == 202 ? 0 : 1;
}

}  // namespace qv::crashsample
