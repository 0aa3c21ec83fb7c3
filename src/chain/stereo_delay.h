// Stereo tape delay: separate left and right times that glide toward their targets sample by
// sample (so moving a time bends the pitch of the echoes), interpolated reads, feedback that can
// cross between the channels (ping-pong) and a wet/dry mix.
#pragma once

#include <vector>

namespace zarvo {

class StereoDelay {
  public:
    // max_delay_s: longest delay in seconds; the buffer is allocated here, never on the audio
    // thread.
    explicit StereoDelay(int sample_rate = 44100, double max_delay_s = 2.0);

    int sample_rate;            // Hz
    int max_len;                // buffer length, frames (sample_rate × max_delay_s, truncated)
    std::vector<float> buffer;  // max_len interleaved stereo frames (left, right), circular
    int write_idx = 0;          // next frame of buffer to be written
    double time1_ms = 400.0;    // left delay time, milliseconds
    double time2_ms = 500.0;    // right delay time, milliseconds
    double feedback = 0.3;      // feedback gain
    double mix = 0.0;           // wet share of the output
    bool linked = false;        // the synthesizer drives both times with one modulation
    bool ping_pong = false;     // feedback crosses between the channels
    double current_delays[2];   // delay times in use, frames (left, right)
    double alpha = 0.0002;      // per-sample glide factor of the delay times
    // Frames in a row written into the buffer as exact zeros (up to max_len: then the whole
    // buffer is silent); audio thread.
    int silent_frames = 0;

    // Processes num_frames interleaved stereo frames in place. The modulations scale the times by
    // 1 + 0.5 × mod (clamped to 0.1 … 4). With mix and feedback both at or below 0.001 the block
    // passes untouched and the buffer stands still.
    void process(float* samples, int num_frames, double lfo_time1_mod = 0.0,
                 double lfo_time2_mod = 0.0);

    // Whether processing a block of silence with these modulations would leave the output, the
    // buffer and the delay times exactly as they are: the buffer holds only zeros and the times
    // have come to rest on their targets (or the delay is off). Such a block may be skipped.
    bool at_rest(double lfo_time1_mod = 0.0, double lfo_time2_mod = 0.0) const;
    // What processing num_frames of silence does to a delay at rest: the write position moves
    // on (the reads' rounding depends on it).
    void pass_silence(int num_frames);

  private:
    // The times the delay glides toward under these modulations, frames.
    void targets(double lfo_time1_mod, double lfo_time2_mod, double* out) const;
};

// Kernel: runs the delay over num_frames interleaved stereo frames in place. buffer holds
// buffer_frames interleaved stereo frames; current (2 doubles, frames) glides toward target
// (2 doubles, frames) and is updated in place (current and target may be the same array).
// Returns the new write index. Allocates nothing.
int apply_tape_delay_stereo_jit(float* samples, int num_frames, float* buffer, int buffer_frames,
                                int write_idx, double* current, const double* target,
                                double feedback, double mix, double alpha, bool ping_pong);

}  // namespace zarvo
