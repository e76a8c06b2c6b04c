#include "jobs/job_environment.h"

namespace cadmira::jobs {

// TEMPORARY until the row tag core lands.
RowTagAccess DefaultRowTagAccess() {
    RowTagAccess access;
    access.read = [](const QByteArray&) -> std::optional<RowTagTexts> { return std::nullopt; };
    access.saveBpm = [](const QByteArray&, const QByteArray&) -> std::uint16_t { return 0xFF00; };
    return access;
}

} // namespace cadmira::jobs
