"""Waiting with a deadline: nothing here waits for ever."""

import time


class TimedOut(RuntimeError):
    pass


def wait_until(predicate, timeout=15.0, step=0.05):
    """The predicate's first true value, or its last value once time is up."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() > end:
            return value
        time.sleep(step)


def wait_for(what, predicate, timeout, step=0.05, check=None):
    """(when, value) of the predicate's first true value; TimedOut names what
    never came. check() runs between tries and may raise, say when the
    process that was to bring it has ended."""
    end = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return time.monotonic(), value
        if check:
            check()
        if time.monotonic() > end:
            raise TimedOut("timed out waiting for " + what)
        time.sleep(step)
