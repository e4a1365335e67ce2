#include "ai/pro_route.h"

namespace ai::pro {

pm::Result<HostedAnswer> classify(const std::string&, const std::optional<std::string>&,
                                  const std::optional<std::string>&, bool) {
    return pm::err("PRO_NOT_CONFIGURED");
}

}  // namespace ai::pro
