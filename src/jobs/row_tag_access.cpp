/*
 * Supplies a RowTagAccess whose two callables turn Qt byte arrays into standard strings and pass
 * them to ReadRowTag and SaveRowBpm, handing back their results unchanged.
 */
#include "jobs/job_environment.h"
#include "jobs/row_tag.h"

#include <string_view>

namespace cadmira::jobs {

RowTagAccess DefaultRowTagAccess() {
    RowTagAccess access;
    access.read = [](const QByteArray& path) { return ReadRowTag(path.toStdString()); };
    access.saveBpm = [](const QByteArray& path, const QByteArray& bpmText,
                        const RowSaveChoices& choices) {
        return SaveRowBpm(
            path.toStdString(),
            std::string_view(bpmText.constData(), static_cast<std::size_t>(bpmText.size())),
            choices);
    };
    return access;
}

} // namespace cadmira::jobs
