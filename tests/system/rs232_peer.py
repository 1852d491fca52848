#!/usr/bin/env python3
"""The far end of the user-port RS232 test: listens on 127.0.0.1 at a port
the host picks, starts the program with that endpoint in place of
@ENDPOINT@, expects "HELLO", answers "abc" and a 13, and expects those back.

    rs232_peer.py [--log FILE] [--reject TEXT]... -- PROGRAM ARGS...

The program's output (and the log FILE, removed before the run) must not
hold any --reject text. The program is stopped with SIGTERM at the end.
"""
import os
import socket
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60


def receive(conn, count, deadline):
    got = b""
    while len(got) < count:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        conn.settimeout(left)
        try:
            data = conn.recv(count - len(got))
        except socket.timeout:
            break
        if not data:
            break
        got += data
    return got


def main():
    args = sys.argv[1:]
    log_file = None
    reject = []
    while args and args[0] != "--":
        if args[0] == "--log":
            log_file = args[1]
        elif args[0] == "--reject":
            reject.append(args[1])
        else:
            print("rs232_peer.py: bad argument " + args[0])
            return 2
        args = args[2:]
    program = args[1:]

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    endpoint = "127.0.0.1:%d" % listener.getsockname()[1]
    program = [a.replace("@ENDPOINT@", endpoint) for a in program]
    if log_file and os.path.exists(log_file):
        os.remove(log_file)

    failures = []
    output = tempfile.TemporaryFile()
    proc = subprocess.Popen(program, stdin=subprocess.DEVNULL, stdout=output,
                            stderr=subprocess.STDOUT)
    deadline = time.monotonic() + TIMEOUT
    conn = None
    try:
        listener.settimeout(TIMEOUT)
        try:
            conn, _ = listener.accept()
        except socket.timeout:
            failures.append("no connection")
        if conn:
            got = receive(conn, 5, deadline)
            if got != b"HELLO":
                failures.append("expected b'HELLO', got %r" % got)
            else:
                conn.sendall(b"abc\r")
                got = receive(conn, 4, deadline)
                if got != b"abc\r":
                    failures.append("expected b'abc\\r' back, got %r" % got)
    finally:
        # The program goes first: a connection it loses while running is
        # an error it reports.
        proc.terminate()
        try:
            proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        if conn:
            conn.close()
        listener.close()

    output.seek(0)
    text = output.read().decode("latin-1")
    if log_file and os.path.exists(log_file):
        with open(log_file, encoding="latin-1") as f:
            text += "---- " + log_file + "\n" + f.read()
    for r in reject:
        if r in text:
            failures.append("unexpected in output: " + r)
    if failures:
        print("\n".join(failures))
        print("---- output of: " + " ".join(program))
        print(text[:20000])
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
