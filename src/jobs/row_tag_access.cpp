#include "jobs/job_environment.h"
#include "jobs/row_tag.h"

namespace cadmira::jobs {

std::optional<RowTagTexts> ReadRowTagTexts(const QByteArray& path, std::uint16_t* loadResult) {
    const RowTagFields fields = ReadRowTag(path.toStdString());
    if (loadResult != nullptr)
        *loadResult = fields.loadResult;
    if (fields.loadResult >= 256)
        return std::nullopt;
    return RowTagTexts{QByteArray::fromStdString(fields.bpm),
                       QByteArray::fromStdString(fields.artist),
                       QByteArray::fromStdString(fields.title)};
}

RowTagAccess DefaultRowTagAccess() {
    RowTagAccess access;
    access.read = [](const QByteArray& path) { return ReadRowTagTexts(path); };
    access.saveBpm = [](const QByteArray& path, const QByteArray& bpmText) {
        return SaveRowBpm(
            path.toStdString(),
            std::string_view(bpmText.constData(), static_cast<std::size_t>(bpmText.size())));
    };
    return access;
}

} // namespace cadmira::jobs
