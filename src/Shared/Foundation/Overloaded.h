#pragma once

// One visitor from several lambdas, for std::visit over a variant:
//   std::visit(qv::Overloaded{[](const A&) { ... }, [](const B&) { ... }}, value);

namespace qv {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace qv
