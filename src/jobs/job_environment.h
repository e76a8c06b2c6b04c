#pragma once
// What a job reaches: the list, the options, the audio layer, the tag fields and the
// view. Everything except the audio layer and the tag fields belongs to the UI thread
// and is only touched through the hand-off.

#include "audio/audio_library.h"
#include "id3v2/result_codes.h"
#include "jobs/job_types.h"
#include "jobs/row_tag.h"
#include "platform/options.h"

#include <QByteArray>
#include <functional>

namespace cadmira::jobs {

class FileListModel;
class JobView;
class ProblemList;
class UiHandoff;

// The tag library as the rows use it. Paths are file-name bytes. Both calls may run on
// several workers at once, never two on the same file.
struct RowTagAccess {
    std::function<RowTagFields(const QByteArray& path)> read; // ReadRowTag
    // Sets TBPM to `bpmText` (empty removes it) and saves (SaveRowBpm).
    std::function<id3v2::TagResult(const QByteArray& path, const QByteArray& bpmText,
                                   const RowSaveChoices& choices)>
        saveBpm;
};

// The tag library's own implementation of RowTagAccess.
RowTagAccess DefaultRowTagAccess();

struct JobEnvironment {
    UiHandoff& ui;
    FileListModel& list;
    const Options& options; // read on the UI thread only
    audio::AudioLibrary& audio;
    JobView& view;
    const RowTagAccess& tags;
    ProblemList& problems;
    int analyses = 1; // files measured side by side
};

} // namespace cadmira::jobs
