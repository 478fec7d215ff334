#pragma once

// A listening socket that hands each accepted descriptor to its owner, which wraps it in the
// socket it speaks (TLS, pre-shared key) itself. Header only, so the Qt-free records library
// stays so.

#include <functional>
#include <utility>

#include <QTcpServer>

namespace qv {

class DescriptorServer : public QTcpServer {
 public:
  explicit DescriptorServer(std::function<void(qintptr)> onDescriptor)
      : onDescriptor_(std::move(onDescriptor)) {}

 protected:
  void incomingConnection(qintptr descriptor) override { onDescriptor_(descriptor); }

 private:
  std::function<void(qintptr)> onDescriptor_;
};

}  // namespace qv
