// The seam where the hosted service's classification plugs into `ai_classify_tasks`.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"

namespace ai::pro {

struct HostedAnswer {
    // The whole body of the hosted reply; it holds the items array.
    std::string body;
    // The model the reply names, if any.
    std::optional<std::string> model;
};

pm::Result<HostedAnswer> classify(const std::string& capture,
                                  const std::optional<std::string>& locale,
                                  const std::optional<std::string>& time_zone, bool atomize);

}  // namespace ai::pro
