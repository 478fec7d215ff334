#pragma once

// Private to the relay's sources: many sockets' writes handed to the kernel in one system call.

#include <sys/socket.h>
#include <sys/uio.h>
#include <boost/asio/buffer.hpp>
#include <cstddef>
#include <memory>
#include <vector>

namespace qv::relay {

// One pass of an I/O thread writes the same broadcast to thousands of sockets; through io_uring
// their sends go to the kernel a ring at a time instead of one system call each. Every send is
// non-blocking, as a plain write is: it takes what the socket's buffer holds and reports the rest.
class ERSendBatch {
 public:
  // Not sent: the ring failed before this socket's turn; the caller writes it itself.
  static constexpr long kNotSent = 1L << 62;
  // Handed to the kernel, but the ring failed before it told what became of the send.
  static constexpr long kUnknown = kNotSent + 1;

  // Null where io_uring is not to be had: built without it, an old kernel, or a sandbox that
  // forbids io_uring_setup. The ring belongs to the thread that opens it.
  static std::unique_ptr<ERSendBatch> open();
  ~ERSendBatch();
  ERSendBatch(const ERSendBatch&) = delete;
  ERSendBatch& operator=(const ERSendBatch&) = delete;

  // Adds one socket's gathered write; its slot is the number of sockets added before it.
  void add(int fd, const std::vector<boost::asio::const_buffer>& buffers);
  std::size_t size() const { return fds_.size(); }
  // Sends everything added. Afterwards result(slot) is the bytes written, -errno, kNotSent or
  // kUnknown.
  // False once the ring has failed; it is not used again.
  bool run();
  long result(std::size_t slot) const { return results_[slot]; }
  void clear();

 private:
  struct Ring;
  explicit ERSendBatch(std::unique_ptr<Ring> ring);
  std::unique_ptr<Ring> ring_;
  std::vector<int> fds_;
  std::vector<std::size_t> firstIov_;
  std::vector<::iovec> iovs_;
  std::vector<::msghdr> msgs_;
  std::vector<long> results_;
  bool broken_ = false;
};

}  // namespace qv::relay
