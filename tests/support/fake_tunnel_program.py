#!/usr/bin/env python3
"""Stands in for the Linux tunnel program (and pkexec before it) in tests.

    fake_tunnel_program.py BEHAVIOUR RECORD [the tunnel program's arguments]

Saves its standard input to RECORD.input and appends what ended it to
RECORD ("reader-gone", "sigterm"), then behaves as BEHAVIOUR says:
  ready             says "started" and "ready", runs until stopped
  never-ready       says "started", runs until stopped
  prompt            says nothing (a permission prompt is open; RECORD.prompt
                    appears once it is); SIGTERM ends it with pkexec's
                    "dismissed" status, 126
  exit:N            ends at once with status N, saying nothing
  started-exit:N    says "started", ends with status N
  ready-exit:N      says "started" and "ready", ends with status N 300 ms later
Stopped means: the reader of its standard output went away, or SIGTERM.
"""
import os
import select
import signal
import sys
import time

behaviour, record = sys.argv[1], sys.argv[2]


def note(what):
    with open(record, "a") as f:
        f.write(what + "\n")


def say(word):
    os.write(1, (word + "\n").encode())


ended = []
signal.signal(signal.SIGTERM, lambda *_: ended.append("sigterm"))


def wait_until_stopped(status_on_term=0, watch_reader=True):
    poller = select.poll()
    # Nothing to read on a pipe's write end: POLLERR is its reader gone.
    # pkexec, while its prompt is open, watches nothing of the kind.
    if watch_reader:
        poller.register(1, select.POLLERR)
    while not ended:
        try:
            if poller.poll(50):
                note("reader-gone")
                sys.exit(0)
        except InterruptedError:
            pass
    note("sigterm")
    sys.exit(status_on_term)


with open(record + ".input", "wb") as f:
    f.write(sys.stdin.buffer.read())

if behaviour == "ready":
    say("started")
    say("ready")
    wait_until_stopped()
elif behaviour == "never-ready":
    say("started")
    wait_until_stopped()
elif behaviour == "prompt":
    # Tells the test the prompt is up: a SIGTERM from now on is answered.
    open(record + ".prompt", "w").close()
    wait_until_stopped(126, watch_reader=False)
elif behaviour.startswith("exit:"):
    sys.exit(int(behaviour[5:]))
elif behaviour.startswith("started-exit:"):
    say("started")
    sys.exit(int(behaviour[13:]))
elif behaviour.startswith("ready-exit:"):
    say("started")
    say("ready")
    time.sleep(0.3)
    sys.exit(int(behaviour[11:]))
else:
    sys.exit(64)
