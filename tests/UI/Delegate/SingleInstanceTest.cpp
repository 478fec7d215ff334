// The one-instance rule over real local sockets in a temporary runtime folder.

#include <QFileInfo>
#include <QLocalSocket>
#include <future>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "UI/App/SingleInstance.h"
#include "support/EventLoop.h"
#include "support/TempDir.h"

using namespace qv;
using namespace qv::test;
using Start = SingleInstance::Start;
using Request = SingleInstance::Request;

namespace {

// Builds a request by hand: the four characters QVI1, the length in four bytes with the highest
// first, then the payload. A two-byte payload gets the length bytes 0, 0, 0, 2. Passing `length`
// writes that number in place of the true size, so frame("{", 100) promises 100 bytes and carries
// one.
QByteArray frame(const QByteArray& payload, std::optional<quint32> length = std::nullopt) {
  const quint32 n = length.value_or(static_cast<quint32>(payload.size()));
  QByteArray out("QVI1");
  for (int shift : {24, 16, 8, 0}) out.append(static_cast<char>((n >> shift) & 0xff));
  return out + payload;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  // A later launch blocks while it waits for the answer, so it runs on a thread of its own while
  // this thread's event loop serves the first instance.
  Start launch(const Request& request, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    // The thread borrows `request` and `timeout` by reference. That holds because result.get()
    // below returns only after the thread's work is done.
    auto result = std::async(std::launch::async, [&] { return SingleInstance(path).start(request, timeout); });
    // A wait of zero seconds only asks whether the answer is there, so the event loop keeps
    // turning and the first instance can reply.
    EXPECT_TRUE(runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                         std::chrono::seconds(20)));
    return result.get();
  }

  std::unique_ptr<SingleInstance> primary() {
    auto first = std::make_unique<SingleInstance>(path);
    // The handler and the timeout are set before start(), so they are in place for the first
    // connection.
    first->onRequest = [this](const Request& r) { received.push_back(r); };
    first->readTimeout = std::chrono::milliseconds(200);
    EXPECT_EQ(first->start({}), Start::primary);
    return first;
  }

  TempDir runtime;
  // Initialised from `runtime`, so it must stay declared after it.
  QString path = runtime.file("quorvella-test.socket");
  std::vector<Request> received;
};

TEST_F(SingleInstanceTest, LaterLaunchHandsItsFilesAndReopenToTheFirst) {
  auto first = primary();
  const QFileInfo socket(path);
  ASSERT_TRUE(socket.exists());
  // One read or write bit for the group or for others is enough to fail this.
  EXPECT_FALSE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther));

  // A relative name is made absolute against the launching process's folder, since the running
  // instance may have another. The second name checks that the ending matches in capitals and that
  // a # stays part of the path; it is compared after the trip, through received[0].
  const Request request = SingleInstance::requestFor({"talk one.quorvella-plan", "/abs/b#2.QUORVELLA-PLAN"});
  ASSERT_EQ(request.files.size(), 2);
  EXPECT_EQ(request.files[0], QUrl::fromLocalFile(QDir::current().absoluteFilePath("talk one.quorvella-plan")));
  EXPECT_TRUE(request.reopen);
  EXPECT_EQ(launch(request), Start::handedOver);
  // The launch can return before onRequest has run here, so the request is waited for.
  ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(received[0], request);

  // A plain second launch is a reopen with no files.
  EXPECT_EQ(launch(SingleInstance::requestFor({})), Start::handedOver);
  ASSERT_TRUE(runUntil([&] { return received.size() == 2; }));
  EXPECT_EQ(received[1], (Request{{}, true}));

  // When the first one ends, the next launch is the first again.
  first.reset();
  EXPECT_FALSE(QFileInfo::exists(path));
  // The real check is inside primary(), which expects Start::primary. The instance made here ends
  // with this statement.
  EXPECT_NE(primary(), nullptr);
}

TEST_F(SingleInstanceTest, SocketLeftByACrashedInstanceIsTakenOver) {
  // What a crash leaves: the lock file (its kernel lock gone with the process) and a socket file
  // nobody listens on.
  { QFile lock(path + ".lock"); ASSERT_TRUE(lock.open(QIODevice::WriteOnly)); }
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const QByteArray native = QFile::encodeName(path);
  std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
  // bind() creates the socket file, and closing the descriptor does not remove it. That leaves a
  // path which exists but refuses connections.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);
  ASSERT_TRUE(QFileInfo::exists(path));

  auto first = primary();
  // Shows that the new instance really listens at the path, and that the old file is not merely
  // still lying there.
  EXPECT_EQ(launch({{QUrl::fromLocalFile("/talks/a.quorvella-plan")}, true}), Start::handedOver);
  EXPECT_TRUE(runUntil([&] { return received.size() == 1; }));
}

TEST_F(SingleInstanceTest, LockHeldButNobodyAnsweringIsNoHandOver) {
  const int fd = ::open(QFile::encodeName(path + ".lock").constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  // flock() locks belong to the open file description, so this one also shuts out a SingleInstance
  // in the same process that opens the lock file itself.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  // Called directly, not through launch(): no first instance needs this thread's event loop while
  // the call waits.
  EXPECT_EQ(SingleInstance(path).start({}, std::chrono::milliseconds(200)), Start::noAnswer);
  ::close(fd);
}

TEST_F(SingleInstanceTest, MalformedRequestsAreIgnoredAndTheFirstKeepsServing) {
  auto first = primary();
  const QByteArray valid = SingleInstance::encode({{QUrl::fromLocalFile("/talks/a.quorvella-plan")}, false});
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  // The framed JSON cases each break one rule and keep the rest right, so a failure points at that
  // rule. "trailing bytes" is a correct request with one byte too many.
  const std::vector<Case> cases = {
      {"not a frame", "GET / HTTP/1.1\r\n\r\n"},
      {"length above the limit", frame("{}", 1u << 20)},
      {"not JSON", frame("{files")},
      {"not an object", frame("[]")},
      {"no reopen", frame(R"({"files":[]})")},
      {"file not a string", frame(R"({"files":[7],"reopen":true})")},
      {"web address", frame(R"({"files":["https://example.com/a.quorvella-plan"],"reopen":true})")},
      {"relative file", frame(R"({"files":["file:a.quorvella-plan"],"reopen":true})")},
      {"file on another host", frame(R"({"files":["file://server/share/a.quorvella-plan"],"reopen":true})")},
      {"invalid UTF-8", frame("{\"files\":[\"file:///a\xff.quorvella-plan\"],\"reopen\":true}")},
      {"trailing bytes", valid + "x"},
      {"incomplete", frame("{", 100)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QLocalSocket client;
    QByteArray answer;
    QObject::connect(&client, &QLocalSocket::readyRead, [&] { answer += client.readAll(); });
    client.connectToServer(path);
    // The system completes a connection to a listening socket by itself, so blocking here does not
    // need the server's event loop to turn.
    ASSERT_TRUE(client.waitForConnected(2000));
    client.write(c.bytes);
    // Both ends live on this thread. The instance has to hang up by itself, also on the incomplete
    // frame whose other 99 bytes never come.
    EXPECT_TRUE(runUntil([&] { return client.state() == QLocalSocket::UnconnectedState; }, std::chrono::seconds(5)));
    EXPECT_TRUE(answer.isEmpty());
    EXPECT_TRUE(received.empty());
  }
  // A launch naming more files than a request holds is refused before it is sent.
  Request many;
  // Each address is 49 to 52 characters long, so the 2000 come to about 100 kB of text.
  for (int i = 0; i < 2000; ++i)
    many.files.push_back(QUrl::fromLocalFile(QStringLiteral("/talks/%1-a-rather-long-name.quorvella-plan").arg(i)));
  // The caller gets the same result as when nobody answers.
  EXPECT_EQ(launch(many), Start::noAnswer);
  EXPECT_TRUE(received.empty());

  // One good request after all the bad ones must still arrive, and with `reopen` false it also
  // shows that the flag is carried and not assumed.
  EXPECT_EQ(launch({{QUrl::fromLocalFile("/talks/a.quorvella-plan")}, false}), Start::handedOver);
  ASSERT_TRUE(runUntil([&] { return received.size() == 1; }));
  EXPECT_FALSE(received[0].reopen);
}

TEST(SingleInstanceRule, UnattendedAndOffscreenRunsKeepToThemselves) {
  // Either a true first argument or the offscreen platform is enough to keep a run out.
  EXPECT_TRUE(SingleInstance::takesPart(false, "xcb"));
  EXPECT_TRUE(SingleInstance::takesPart(false, "wayland"));
  EXPECT_FALSE(SingleInstance::takesPart(true, "xcb"));
  EXPECT_FALSE(SingleInstance::takesPart(false, "offscreen"));
  // The user id in the name gives each user a socket name of their own. Only the end of the path
  // is compared.
  EXPECT_TRUE(SingleInstance::defaultSocketPath().endsWith(QStringLiteral("/quorvella-%1.socket").arg(::getuid())));
}

}  // namespace
