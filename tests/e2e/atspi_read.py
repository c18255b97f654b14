"""Prints, as JSON, what the accessibility tree of the program named on the
command line holds: its windows, each with its role, name and the names of
the labels and buttons in it. Runs on the session bus it is given, as a
screen reader of that desktop would."""

import json
import sys

import pyatspi


def names(node, roles, depth=0):
    found = []
    if depth > 30:
        return found
    for child in node:
        if child is None:
            continue
        if child.getRole() in roles and child.name:
            found.append(child.name)
        found += names(child, roles, depth + 1)
    return found


def main(program):
    windows = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is None or app.name != program:
            continue
        for window in app:
            if window is None:
                continue
            windows.append({
                "role": window.getRoleName(),
                "name": window.name,
                "labels": names(window, (pyatspi.ROLE_LABEL,)),
                "buttons": names(window, (pyatspi.ROLE_PUSH_BUTTON,)),
            })
    json.dump(windows, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
