#pragma once

#include <cstdint>

namespace cvn::denoise {

struct Session;
using SessionHandle = Session*;

// Cumulative counters of a session, frames of 10 ms.
struct Stats {
    uint32_t voiceFrames = 0;
    uint32_t quietFrames = 0;  // frames without voice
    uint32_t totalFrames = 0;
    uint32_t cleanedFrames = 0;
    uint32_t noiseFrames = 0;  // frames whose noise estimate stood above the floor
};

// Per-frame result of a clean call.
struct FrameStats {
    bool voice = false;
    bool noise = false;
};

// Result codes: 0 success, otherwise one of these.
enum Code : int { kOk = 0, kNotInitialized = 1, kModelUnreadable = 2, kModelInvalid = 3, kBadArgument = 4 };

// Process-wide set-up; models and sessions need it. Any thread, not concurrently with sessions being made.
int globalInit(void* reserved);
// Registers the model file under a name; the file must be one of our model files.
int setModel(const wchar_t* modelPath, const char* modelName);
int globalDestroy();

// A session cleaning mono 16-bit frames of frameMs at the rate; null on failure. Input and output rates must match.
SessionHandle createSession(int inputRate, int outputRate, int frameMs, const char* modelName);
int closeSession(SessionHandle session);
// Cleans one frame; input and output may be the same buffer. Answers 0 or a code. No allocation, no logging.
int cleanInt16(SessionHandle session, const int16_t* input, unsigned inputSamples, int16_t* output,
               unsigned outputSamples, FrameStats* frameStats);
int retrieveStats(SessionHandle session, Stats* stats);

// The level (0 low to 3 very high) at which a host's audio processing is to clean this session's frames with its own
// noise suppressor, in the bands it splits them into anyway; -1 when the session cleans them itself (cleanInt16).
int hostSuppressionLevel(SessionHandle session);
// Counts a frame the host's suppressor cleaned, from the speech probability (0 to 1) it gave the frame, as cleanInt16
// counts one. Answers 0 or a code. No allocation, no logging.
int countHostCleanedFrame(SessionHandle session, float speechProbability, FrameStats* frameStats);

}  // namespace cvn::denoise
