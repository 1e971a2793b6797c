#!/usr/bin/env python3
"""pinwright-cli's --json and -v/-vv as a script uses them, against the simulated chip: every
command run once with its text output and once with --json, the JSON parsed and held against
what the text said (and the exit codes equal); -v gives the bus's steps and -vv its frames on
standard error, and neither puts anything more on standard output.
Usage: check_json.py PINWRIGHT-CLI WORK-FOLDER  (the environment holds the test's own home)"""
import json
import os
import re
import subprocess
import sys

cli, work = sys.argv[1], sys.argv[2]
os.makedirs(work, exist_ok=True)
failures = []


def fail(text):
    print("FAIL: " + text)
    failures.append(text)


def run(*args):
    p = subprocess.run([cli, *args], capture_output=True, text=True, errors="replace")
    return p.returncode, p.stdout, p.stderr


def path(name):
    return os.path.join(work, name)


with open(path("image.bin"), "wb") as f:
    f.write(os.urandom(3000))
with open(path("other.bin"), "wb") as f:
    f.write(os.urandom(3000))


def both(*args):
    """The command's text run and its --json run; the JSON parsed."""
    rc, text, _ = run("--port", "SIM", *args)
    jrc, out, err = run("--port", "SIM", "--json", *args)
    try:
        result = json.loads(out)
    except ValueError as e:
        fail(f"{' '.join(args)}: --json gives no JSON object ({e}): {out!r}")
        return text, {}
    if jrc != rc:
        fail(f"{' '.join(args)}: exit {jrc} with --json, {rc} without")
    if result.get("exit_code") != jrc:
        fail(f"{' '.join(args)}: exit_code {result.get('exit_code')}, the process's {jrc}")
    if result.get("command") != args[0] or result.get("port") != "SIM":
        fail(f"{' '.join(args)}: command/port {result.get('command')}/{result.get('port')}")
    return text, result


def expect(what, got, wanted):
    if got != wanted:
        fail(f"{what}: JSON says {got!r}, the text {wanted!r}")


# Each command: what its text says, found again in its JSON.
text, r = both("program", "--flash", path("image.bin"), "--fuses", "0x0F")
expect("program result", r.get("result"), "ok")
expect("program differences", r.get("differences"), 0)
expect("program fuses", r.get("fuses"), 0x0F)

text, r = both("signature")
m = re.search(r"^(\S+)  Signature : (\w+)$", text, re.M)
expect("signature", (r.get("device"), r.get("signature")), m.groups() if m else None)

for command, key in (("fuses", "fuses"), ("lockbits", "lockbits")):
    text, r = both(command)
    m = re.search(r"(?:Fuses|LockBits) : ([0-9A-F]{2})", text)
    expect(command, r.get(key), int(m.group(1), 16) if m else None)

text, r = both("reset")
m = re.search(r"^Chip Reset: (\S+)$", text, re.M)
expect("reset device", r.get("device"), m.group(1) if m else None)

text, r = both("read", "--flash", path("read.bin"))
m = re.search(r"^(\d+) pages ok$", text, re.M)
memories = r.get("memories") or [{}]
expect("read pages", memories[0].get("pages"), int(m.group(1)) if m else None)
expect("read memory", (memories[0].get("memory"), memories[0].get("action")), ("flash", "read"))

# A verify against another image: the count and the first differences with their addresses.
text, r = both("verify", "--flash", path("other.bin"))
m = re.search(r"^(\d+) verify errors !$", text, re.M)
memories = r.get("memories") or [{}]
expect("verify differences", memories[0].get("differences"), int(m.group(1)) if m else None)
lines = re.findall(r"^Verify Error at adress ([0-9A-F]{4}):  Buffer:([0-9A-F]{2})  Device:([0-9A-F]{2})", text, re.M)
expect("verify first differences",
       [(d["address"], d["file"], d["chip"]) for d in memories[0].get("first_differences", [])],
       [(int(a, 16), int(b, 16), int(c, 16)) for a, b, c in lines])
expect("verify result", r.get("result"), "failed")

text, r = both("write", "--flash", path("image.bin"))
actions = [(m.get("memory"), m.get("action")) for m in r.get("memories", [])]
expect("write steps", actions, [("flash", "write"), ("flash", "verify")])

text, r = both("erase")
expect("erase", r.get("result"), "ok" if "Chip Erase: done" in text else None)

text, r = both("calibrate", "--pulse", "10")
m = re.search(r"^SCK pulse difference: (\d+) us$", text, re.M)
# Each run measures the clock afresh, so on a busy machine the two runs may differ by a
# microsecond or so: the JSON must carry the same fields as the text, not the same figure.
if not m:
    fail(f"calibrate: no difference line in the text: {text!r}")
if not isinstance(r.get("sck_pulse_difference_us"), int):
    fail(f"calibrate difference: JSON says {r.get('sck_pulse_difference_us')!r}, not a whole number")
if not isinstance(r.get("check_passed"), bool):
    fail(f"calibrate check: JSON says {r.get('check_passed')!r}, not true or false")

text, r = both("detect")
found = re.findall(r"^(\S+)  signature (\w+)$", text, re.M)
expect("detect", [(w["wiring"], w["signature"]) for w in r.get("wirings", [])], found)

text, r = both("lines")
m = re.search(r"^CTS=(\d) DSR=(\d) RI=(\d) DCD=(\d)$", text, re.M)
lines = r.get("lines", {})
expect("lines", [lines.get(k) for k in ("CTS", "DSR", "RI", "DCD")], [int(v) for v in m.groups()] if m else None)

# The port list.
rc, text, _ = run("ports")
rc2, out, _ = run("--json", "ports")
ports = json.loads(out).get("ports", [])
expect("ports", [p["name"] for p in ports], [line.split("\t")[0] for line in text.splitlines()])

# A failure still gives its object, with the exit reason and the problem told.
rc, out, err = run("--port", "no-such-port", "--json", "signature")
r = json.loads(out or "{}")
expect("no port", (r.get("exit_code"), r.get("result")), (rc, "no target"))
if not r.get("errors") or "no-such-port" not in r["errors"][0]:
    fail(f"no port: errors {r.get('errors')}")

# -v: the steps, -vv: the frames too, on standard error only.
rc0, out0, err0 = run("--port", "SIM", "signature")
rc1, out1, err1 = run("--port", "SIM", "-v", "signature")
rc2, out2, err2 = run("--port", "SIM", "-vv", "signature")
if not out0 == out1 == out2 or not rc0 == rc1 == rc2 == 0:
    fail("-v or -vv changed standard output or the exit code")
if "frame" in err0 or "programming enable" in err0:
    fail(f"without -v the bus says: {err0!r}")
if "programming enable: answered" not in err1 or "frame" in err1:
    fail(f"-v: {err1!r}")
frames = re.findall(r"^pinwright-cli: SIM: frame \d+: sent ([0-9A-F -]+?)  received ([0-9A-F -]+)$", err2, re.M)
if ("AC 53 -- 00", "-- -- 53 --") not in frames:
    fail(f"-vv shows no enable frame with its echo: {err2!r}")

sys.exit(1 if failures else 0)
