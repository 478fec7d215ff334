#pragma once

// Private to the relay's sources: the Asio objects behind ERQueue.

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <optional>

#include "Shared/Relay/ERQueue.h"

namespace qv::relay {

struct ERQueue::Impl {
  boost::asio::io_context io{1};
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> guard{io.get_executor()};
};

}  // namespace qv::relay
