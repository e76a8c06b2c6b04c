#include "jobs/job_environment.h"
#include "jobs/row_tag.h"

namespace cadmira::jobs {

RowTagAccess DefaultRowTagAccess() {
    RowTagAccess access;
    access.read = [](const QByteArray& path) {
        const RowTagFields fields = ReadRowTag(path.toStdString());
        RowTagRead read;
        read.loadResult = fields.loadResult;
        if (fields.loadResult < 256)
            read.texts = RowTagTexts{QByteArray::fromStdString(fields.bpm),
                                     QByteArray::fromStdString(fields.artist),
                                     QByteArray::fromStdString(fields.title)};
        return read;
    };
    access.saveBpm = [](const QByteArray& path, const QByteArray& bpmText) {
        return SaveRowBpm(
            path.toStdString(),
            std::string_view(bpmText.constData(), static_cast<std::size_t>(bpmText.size())));
    };
    return access;
}

} // namespace cadmira::jobs
