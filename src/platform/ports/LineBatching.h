#pragma once
// Offered by ports whose lines are clocked out of a buffer, as on a USB adapter in
// synchronous bit-bang mode: every line change there is a pin state in a stream, and a
// USB round trip costs about a millisecond whatever its length. The bus gathers the
// line changes of one instruction frame between BeginBatch and EndBatch and sends them
// as one buffer; the status reads of the frame become samples that can be read once the
// batch has come back.
#include <cstddef>
#include <cstdint>

namespace pinwright {

class LineBatching {
 public:
  virtual ~LineBatching() = default;

  // The length of one pin state in microseconds (the bus passes SCKPulse, up to 100 ms).
  // The adapter's clock follows it within the range the chip can do.
  virtual void SetStatePeriodUs(int32_t us) = 0;

  // From here until EndBatch the line setters only queue pin states; a status read returns
  // nothing useful (the bus calls MarkSample instead).
  virtual void BeginBatch() = 0;
  // The present pin states go on for `us` more microseconds (a wait inside a frame).
  virtual void HoldBatch(int64_t us) = 0;
  // A status read at this point of the stream: it samples the inputs just before the next
  // state is applied. Returns the sample's number within the batch.
  virtual size_t MarkSample() = 0;
  // The number of pin states queued so far in this batch.
  virtual size_t QueuedStates() const = 0;
  // Sends the states, reads the samples back. False when the adapter is lost.
  virtual bool EndBatch() = 0;
  // The modem-status word (MS_... bits) of sample i of the batch that just ended.
  virtual uint32_t SampleStatus(size_t i) const = 0;
  // When the first state of the last batch went out (active clock, nanoseconds) and how
  // long each lasted, for the signal recording.
  virtual int64_t BatchStartNs() const = 0;
  virtual int64_t StateNs() const = 0;

  // True once the adapter was unplugged or stopped answering; every operation then fails
  // at once instead of waiting for USB time-outs again.
  virtual bool Lost() const = 0;
};

}  // namespace pinwright
