// Measures the tempo of MP3 files the way the program does, through the audio
// layer (decode stream, FX_BPM_DecodeGet over [0, S), FX_BPM_Free), and times it.
//
// Usage: tempo_bench [--seconds S] [--floor] [--candidates] [--judge rules|network] [--raw RATE]
//                    [--range MIN-MAX] [--dump DIR] FILE...
// --range applies to the files after it (0-0: the default range).
// Prints one tab-separated line per file: file, bpm, confidence, alternative (from
// FX_BPM_GetDetail), ms for open + measure + free, and with --floor the ms
// libmpg123 takes to decode the same span at full rate in stereo (the least any
// player does), then the ms our own span decoder takes alone (mono, reduced rate, no
// estimator), so that the estimator's share can be told. --candidates (for
// development) runs the estimator directly instead and adds the candidate tempi with
// their features: bpm:p:q:salience:pulse:offbeat, then pulse:offbeat in the bass, middle
// and treble registers, onsets per beat, the bass balance on the grid and on the
// offbeats, the score, then the tracked beats' evidence (on beat, steadiness, halves,
// thirds, duple and triple grouping), then the features the decision weighs
// (level_features.h, in their order). --raw RATE does the same on files of raw mono
// float samples at that rate (training material rendered straight to it).
// --dump DIR (for training the tempo network) writes, for each file, DIR/NAME.bin:
// the onset strength of each register as the estimator sees it, the candidate levels
// with the rules' scores, and the network's input picture (tempogram.h), for
// bench/tempo/training/tempo_net.py to read.

#include "audio/analysis_decoder.h"
#include "audio/audio_engine.h"
#include "tempo/estimate.h"
#include "tempo/periodicity.h"
#include "tempo/tempogram.h"

#include <mpg123.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

struct DecoderDeleter {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

// Full-rate 16-bit stereo decoding of the span: what any player must do at least.
double decodeFloorMs(const std::string& path, double seconds) {
    const auto start = Clock::now();
    int err = 0;
    std::unique_ptr<mpg123_handle, DecoderDeleter> mh(mpg123_new(nullptr, &err));
    if (!mh) {
        return -1.0;
    }
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK) {
        return -1.0;
    }
    long rate = 0;
    int channels = 0, encoding = 0;
    mpg123_getformat(mh.get(), &rate, &channels, &encoding);
    const auto wanted = static_cast<std::size_t>(seconds * static_cast<double>(rate)) *
                        static_cast<std::size_t>(channels) * 2;
    std::vector<unsigned char> buf(65536);
    std::size_t total = 0;
    while (total < wanted) {
        std::size_t got = 0;
        const int rc = mpg123_read(mh.get(), buf.data(), buf.size(), &got);
        total += got;
        if (rc != MPG123_OK && rc != MPG123_NEW_FORMAT) {
            break;
        }
    }
    return msSince(start);
}

// The tempo measurement's own decoding of the span, without the estimator.
double spanDecodeMs(const std::string& path, double seconds) {
    const auto start = Clock::now();
    cadmira::audio::SpanDecodeSink sink;
    sink.begin = [](int) {};
    sink.samples = [](std::span<const float>) {};
    sink.progress = [](double) {};
    cadmira::audio::decodeMonoSpan(path, 0.0, seconds, sink);
    return msSince(start);
}

template <typename T> void put(std::ofstream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof value);
}

// The training dump of one file (see the top of this file); false when it could not
// be read.
bool dumpFile(const std::string& file, const std::string& dir, int rawRate, double seconds) {
    std::vector<float> mono;
    int rate = rawRate;
    if (rawRate > 0) {
        std::ifstream in(file, std::ios::binary);
        mono.resize(static_cast<std::size_t>(seconds * rawRate));
        in.read(reinterpret_cast<char*>(mono.data()),
                static_cast<std::streamsize>(mono.size() * sizeof(float)));
        mono.resize(static_cast<std::size_t>(in.gcount()) / sizeof(float));
    } else {
        cadmira::audio::SpanDecodeSink sink;
        sink.begin = [&](int r) { rate = r; };
        sink.samples = [&](std::span<const float> s) {
            mono.insert(mono.end(), s.begin(), s.end());
        };
        sink.progress = [](double) {};
        if (cadmira::audio::decodeMonoSpan(file, 0.0, seconds, sink) !=
            cadmira::audio::SpanDecodeStatus::Ok) {
            return false;
        }
    }
    if (rate <= 0 || mono.empty()) {
        return false;
    }
    const cadmira::tempo::OnsetEnvelope envelope = cadmira::tempo::computeOnsets(mono, rate);
    cadmira::tempo::TempoEstimator estimator(rate, {}, cadmira::tempo::LevelJudge::Rules);
    estimator.push(mono);
    const cadmira::tempo::TempoAnalysis analysis = estimator.analyse();
    std::vector<std::vector<float>> detrended;
    for (const auto& r : envelope.registers) {
        detrended.push_back(cadmira::tempo::detrendOnsets(r, envelope.frameRate));
    }
    const cadmira::tempo::Tempogram picture =
        cadmira::tempo::computeTempogram(detrended, envelope.frameRate);
    std::string name = file.substr(file.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.'));
    std::ofstream out(dir + "/" + name + ".bin", std::ios::binary);
    out.write("CTD1", 4);
    const auto frames = static_cast<std::uint32_t>(envelope.registers[0].size());
    put(out, frames);
    put(out, envelope.frameRate);
    put(out, analysis.bpm);
    for (const auto& r : envelope.registers) {
        out.write(reinterpret_cast<const char*>(r.data()),
                  static_cast<std::streamsize>(r.size() * sizeof(float)));
    }
    put(out, static_cast<std::uint32_t>(analysis.candidates.size()));
    for (const auto& c : analysis.candidates) {
        put(out, c.bpm);
        put(out, c.score);
    }
    for (const auto& row : picture.correlation) {
        out.write(reinterpret_cast<const char*>(row.data()),
                  static_cast<std::streamsize>(row.size() * sizeof(float)));
    }
    out.write(reinterpret_cast<const char*>(picture.global.data()),
              static_cast<std::streamsize>(picture.global.size() * sizeof(float)));
    return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv) {
    double seconds = 45.0;
    bool candidates = false;
    bool floor = false;
    int rawRate = 0; // > 0: the files are raw mono float at this rate, not MP3
    std::string dumpDir;
    auto judge = cadmira::tempo::LevelJudge::Network;
    // Each file with the range word it is measured in.
    std::vector<std::pair<std::string, std::uint32_t>> files;
    std::uint32_t range = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else if (arg == "--candidates") {
            candidates = true;
        } else if (arg == "--raw" && i + 1 < argc) {
            rawRate = std::stoi(argv[++i]);
            candidates = true;
        } else if (arg == "--dump" && i + 1 < argc) {
            dumpDir = argv[++i];
        } else if (arg == "--judge" && i + 1 < argc) {
            judge = std::string(argv[++i]) == "rules" ? cadmira::tempo::LevelJudge::Rules
                                                      : cadmira::tempo::LevelJudge::Network;
            candidates = true;
        } else if (arg == "--floor") {
            floor = true;
        } else if (arg == "--range" && i + 1 < argc) {
            unsigned lo = 0;
            unsigned hi = 0;
            if (std::sscanf(argv[++i], "%u-%u", &lo, &hi) != 2 || lo > 0xFFFF || hi > 0xFFFF) {
                std::fprintf(stderr, "bad range %s\n", argv[i]);
                return 2;
            }
            range = cadmira::audio::bpmRangeWord(static_cast<std::uint16_t>(lo),
                                                 static_cast<std::uint16_t>(hi));
        } else {
            files.emplace_back(arg, range);
        }
    }
    if (!dumpDir.empty()) {
        int failed = 0;
        for (const auto& [file, rangeWord] : files) {
            if (!dumpFile(file, dumpDir, rawRate, seconds)) {
                std::fprintf(stderr, "cannot read %s\n", file.c_str());
                ++failed;
            }
        }
        return failed == 0 ? 0 : 1;
    }
    cadmira::audio::AudioEngine engine;
    constexpr std::uint32_t kProgramFlags = cadmira::audio::kFxBpmBackground |
                                            cadmira::audio::kFxBpmMult2 |
                                            cadmira::audio::kFxFreeSource;
    for (const auto& [file, rangeWord] : files) {
        if (!candidates) {
            const auto start = Clock::now();
            const auto h =
                engine.StreamCreateFile(false, file, 0, 0, cadmira::audio::kStreamDecode);
            const float bpm = engine.FX_BPM_DecodeGet(h, 0.0f, static_cast<float>(seconds),
                                                      rangeWord, kProgramFlags, [](auto, float) {});
            cadmira::audio::BpmDetail detail;
            engine.FX_BPM_GetDetail(h, detail);
            engine.FX_BPM_Free(h);
            const double ms = msSince(start);
            std::printf("%s\t%.3f\t%.4f\t%.3f\t%.2f", file.c_str(), bpm, detail.confidence,
                        detail.alternative, ms);
            if (floor) {
                std::printf("\t%.2f\t%.2f", decodeFloorMs(file, seconds),
                            spanDecodeMs(file, seconds));
            }
            std::printf("\n");
            continue;
        }
        const auto start = Clock::now();
        std::optional<cadmira::tempo::TempoEstimator> estimator;
        cadmira::audio::SpanDecodeSink sink;
        const cadmira::tempo::TempoRange tempoRange{static_cast<double>(rangeWord & 0xFFFFu),
                                                    static_cast<double>(rangeWord >> 16)};
        sink.begin = [&](int rate) { estimator.emplace(rate, tempoRange, judge); };
        sink.samples = [&](std::span<const float> mono) { estimator->push(mono); };
        auto status = cadmira::audio::SpanDecodeStatus::Ok;
        if (rawRate > 0) {
            // Training material rendered straight to the analysis rate.
            std::ifstream in(file, std::ios::binary);
            std::vector<float> mono(static_cast<std::size_t>(seconds * rawRate));
            in.read(reinterpret_cast<char*>(mono.data()),
                    static_cast<std::streamsize>(mono.size() * sizeof(float)));
            mono.resize(static_cast<std::size_t>(in.gcount()) / sizeof(float));
            estimator.emplace(rawRate, tempoRange, judge);
            estimator->push(mono);
        } else {
            status = cadmira::audio::decodeMonoSpan(file, 0.0, seconds, sink);
        }
        cadmira::tempo::TempoAnalysis analysis;
        if (status == cadmira::audio::SpanDecodeStatus::Ok) {
            analysis = estimator->analyse();
        }
        const double ms = msSince(start);
        std::printf("%s\t%.3f\t%.4f\t%.3f\t%.2f", file.c_str(), analysis.bpm, analysis.confidence,
                    analysis.alternative, ms);
        if (floor) {
            std::printf("\t%.2f", decodeFloorMs(file, seconds));
        }
        if (candidates) {
            for (const auto& c : analysis.candidates) {
                std::printf("\t%.3f:%d:%d:%.4f:%.4f:%.4f", c.bpm, c.p, c.q, c.salience, c.pulse,
                            c.offbeat);
                for (std::size_t r = 0; r < 3; ++r) {
                    std::printf(":%.4f:%.4f", c.registerPulse[r], c.registerOffbeat[r]);
                }
                std::printf(":%.3f:%.3f:%.3f:%.3f", c.onsetsPerBeat, c.bassBalance,
                            c.offbeatBassBalance, c.score);
                const auto& m = c.meter;
                std::printf(":%.4f:%.4f:%.4f:%.4f:%.4f:%.4f", m.onBeat, m.steadiness, m.halves,
                            m.thirds, m.duple, m.triple);
                for (const double x : c.features) {
                    std::printf(":%.6g", x);
                }
            }
        }
        std::printf("\n");
    }
    return 0;
}
