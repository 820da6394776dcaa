#pragma once
// What another user may do, checked while the tests run as root: the work runs in a forked child
// that has become the user and group "nobody" first.

#include <functional>
#include <optional>
#include <string>

namespace tessavane::testing {

inline constexpr unsigned kNobody = 65534;

// The text that `work` gives in the child; none when the child could not become nobody or did not
// end normally. The child ends without running the parent's exit handlers.
std::optional<std::string> answer_as_nobody(const std::function<std::string()>& work);

}  // namespace tessavane::testing
