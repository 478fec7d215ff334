#include "Shared/Relay/ERSendBatch.h"

#include <cerrno>

#ifdef QV_HAVE_LIBURING
#include <liburing.h>
#endif

namespace qv::relay {

#ifdef QV_HAVE_LIBURING

namespace {
// Sockets per submission; a pass over more goes round the ring again.
constexpr unsigned kRingEntries = 1024;
}  // namespace

struct ERSendBatch::Ring {
  ::io_uring ring{};
  bool live = false;
  ~Ring() {
    if (live) ::io_uring_queue_exit(&ring);
  }
};

std::unique_ptr<ERSendBatch> ERSendBatch::open() {
  auto ring = std::make_unique<Ring>();
  ::io_uring_params params{};
  // Completions are only ever reaped by this thread, right after it submits.
  params.flags = IORING_SETUP_SINGLE_ISSUER | IORING_SETUP_COOP_TASKRUN;
  int rc = ::io_uring_queue_init_params(kRingEntries, &ring->ring, &params);
  if (rc == -EINVAL) {  // a kernel older than those flags
    params = {};
    rc = ::io_uring_queue_init_params(kRingEntries, &ring->ring, &params);
  }
  if (rc < 0) return nullptr;
  ring->live = true;
  return std::unique_ptr<ERSendBatch>(new ERSendBatch(std::move(ring)));
}

bool ERSendBatch::run() {
  results_.assign(fds_.size(), kNotSent);
  if (broken_) return false;
  msgs_.assign(fds_.size(), ::msghdr{});
  for (std::size_t i = 0; i < fds_.size(); ++i) {
    const std::size_t end = i + 1 < fds_.size() ? firstIov_[i + 1] : iovs_.size();
    msgs_[i].msg_iov = iovs_.data() + firstIov_[i];
    msgs_[i].msg_iovlen = end - firstIov_[i];
  }
  ::io_uring* ring = &ring_->ring;
  std::size_t next = 0;
  while (next < fds_.size()) {
    // One ring's worth, every completion reaped before the next: nothing is in flight between
    // passes, so a failure leaves no send unaccounted for.
    const std::size_t first = next;
    unsigned queued = 0;
    while (next < fds_.size()) {
      ::io_uring_sqe* sqe = ::io_uring_get_sqe(ring);
      if (!sqe) break;
      ::io_uring_prep_sendmsg(sqe, fds_[next], &msgs_[next], MSG_NOSIGNAL | MSG_DONTWAIT);
      ::io_uring_sqe_set_data64(sqe, next);
      ++next;
      ++queued;
    }
    // A send the kernel refuses at submission ends that submission; the rest follow in the next.
    unsigned submitted = 0;
    while (submitted < queued) {
      const int rc = ::io_uring_submit(ring);
      if (rc == -EINTR) continue;
      if (rc <= 0) {
        // What did not reach the kernel is written the ordinary way; the ring is not used again.
        broken_ = true;
        break;
      }
      submitted += static_cast<unsigned>(rc);
    }
    unsigned left = submitted;
    while (left > 0) {
      ::io_uring_cqe* cqe = nullptr;
      int w = ::io_uring_wait_cqe(ring, &cqe);
      if (w == -EINTR) continue;
      if (w < 0) {
        // Sends in the kernel whose outcome is unknown: their sockets cannot go on.
        for (std::size_t i = first; i < first + submitted; ++i)
          if (results_[i] == kNotSent) results_[i] = kUnknown;
        broken_ = true;
        return false;
      }
      results_[static_cast<std::size_t>(::io_uring_cqe_get_data64(cqe))] = cqe->res;
      ::io_uring_cqe_seen(ring, cqe);
      --left;
    }
    if (broken_) return false;
  }
  return true;
}

#else

struct ERSendBatch::Ring {};
std::unique_ptr<ERSendBatch> ERSendBatch::open() { return nullptr; }
bool ERSendBatch::run() {
  results_.assign(fds_.size(), kNotSent);
  return false;
}

#endif

ERSendBatch::ERSendBatch(std::unique_ptr<Ring> ring) : ring_(std::move(ring)) {}
ERSendBatch::~ERSendBatch() = default;

void ERSendBatch::add(int fd, const std::vector<boost::asio::const_buffer>& buffers) {
  fds_.push_back(fd);
  firstIov_.push_back(iovs_.size());
  for (const auto& b : buffers) iovs_.push_back(::iovec{const_cast<void*>(b.data()), b.size()});
}

void ERSendBatch::clear() {
  fds_.clear();
  firstIov_.clear();
  iovs_.clear();
  results_.clear();
}

}  // namespace qv::relay
