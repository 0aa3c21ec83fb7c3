#include "chain/arpeggiator.h"

#include <utility>

namespace zarvo {

Arpeggiator::Arpeggiator(int sample_rate, NoteOnCallback note_on, NoteOffCallback note_off)
    : sample_rate(sample_rate),
      note_on_callback(std::move(note_on)),
      note_off_callback(std::move(note_off)) {}
void Arpeggiator::add_note(const std::string&, double) {}
void Arpeggiator::remove_note(const std::string&) {}
void Arpeggiator::stop_all() {}
void Arpeggiator::update_pattern() {}
void Arpeggiator::process(int) {}
void Arpeggiator::trigger_next_step() {}

}  // namespace zarvo
