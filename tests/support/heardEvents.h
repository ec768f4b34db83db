// Event handlers that a form stream names, bound to recorders: each notes its handler's
// name when it runs, and Runs tells which handler a component's event runs.
#pragma once

#include <functional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace testsupport {

class HeardEvents {
 public:
  std::vector<std::string> heard;

  // The handler's name, once the handler ran (with default arguments).
  template <class F>
  std::string Runs(F handler) {
    if (!handler) return "(no handler)";
    heard.clear();
    RunWithDefaults(handler);
    return heard.empty() ? "(not run)" : heard.back();
  }

 protected:
  // Binds the event (a std::function of type F) to a recorder of the method's name.
  template <class F>
  bool Put(void* event, const std::string& method) {
    *static_cast<F*>(event) = [this, method](auto&&...) { heard.push_back(method); };
    return true;
  }

 private:
  template <class R, class... A>
  static void RunWithDefaults(std::function<R(A...)>& handler) {
    std::tuple<std::decay_t<A>...> args{};
    std::apply([&handler](auto&... a) { handler(a...); }, args);
  }
};

}  // namespace testsupport
