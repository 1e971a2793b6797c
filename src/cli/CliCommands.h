#pragma once
// The commands of pinwright-cli. Each runs on one target's TCliRun, prepared and with its
// port open, and returns its exit code; a file it cannot write throws TFileProblem.
namespace pinwright {

class TCliRun;
struct TCliOptions;

// "ports": the serial ports, SIM included, one a line (or as JSON). Touches no target.
int ListPorts(bool json = false);
// The fuse or lock-bit value the last action read, into the run's result.
void NoteConfigRead(TCliRun& run, bool fuses);

int RunSignature(TCliRun& run);
int RunReset(TCliRun& run, const TCliOptions& options);
int RunErase(TCliRun& run, const TCliOptions& options);
int RunRead(TCliRun& run, const TCliOptions& options);
int RunWriteOrVerify(TCliRun& run, const TCliOptions& options);
int RunProgram(TCliRun& run, const TCliOptions& options);
int RunConfigBits(TCliRun& run, const TCliOptions& options);  // fuses, lockbits
int RunCalibrate(TCliRun& run, const TCliOptions& options);
int RunDetect(TCliRun& run, const TCliOptions& options);
int RunLines(TCliRun& run, const TCliOptions& options);

// --decode: the frames of the recording in --vcd, on standard output. Touches no target;
// after a command (rc its exit code) once the recording is written.
int PrintDecoding(const TCliOptions& options, int rc);

// The whole command on one target: opens the port, runs the command, turns a lost adapter,
// reported errors and an interrupt into the exit code (an interrupted target is reset to
// run), and closes the port.
int RunCliCommand(TCliRun& run, const TCliOptions& options);

}  // namespace pinwright
