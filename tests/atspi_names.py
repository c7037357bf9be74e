#!/usr/bin/python3
"""Walks the running Zelvo through the accessibility bus, as a screen reader does: every control
that is on the screen must have a name. Opens the components window and the password prompt
through their own menu item and button, as a keyboard user would, and looks at those too.
Prints each unnamed control with its path and exits 1 when there is one."""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# What a screen reader lands on and reads by name. Fillers, panels and the like only group.
NAMED_ROLES = {
    "push button", "toggle button", "check box", "radio button", "menu item", "check menu item",
    "radio menu item", "menu", "text", "password text", "entry", "combo box", "list", "list box",
    "list item", "table", "tree", "tree table", "slider", "spin button", "link", "page tab",
    "icon", "image", "label", "progress bar", "dialog", "frame", "alert",
}


def wait_for(condition, limit=60.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        found = condition()
        if found:
            return found
        time.sleep(0.1)
    return None


def application():
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        child = desktop.get_child_at_index(index)
        if child is not None and child.get_name() == "Zelvo":
            return child
    return None


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def nodes(node, path=()):
    yield node, path
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from nodes(child, path + (f"{child.get_role_name()}[{index}]",))


def unnamed(window, counted):
    problems = []
    for node, path in nodes(window):
        if not showing(node) or node.get_role_name() not in NAMED_ROLES:
            continue
        # A frame inside a window is a drawn line, not a window.
        if node.get_role_name() == "frame" and path:
            continue
        counted[node.get_role_name()] = counted.get(node.get_role_name(), 0) + 1
        if not (node.get_name() or "").strip():
            problems.append(f"{window.get_name()!r}: {'/'.join(path) or window.get_role_name()} has no name")
    return problems


def find(window, role, name):
    for node, _ in nodes(window):
        if node.get_role_name() == role and node.get_name() == name:
            return node
    return None


def windows(app):
    return [app.get_child_at_index(i) for i in range(app.get_child_count())
            if app.get_child_at_index(i) is not None and showing(app.get_child_at_index(i))]


def press(node):
    node.do_action(0)


def main():
    app = wait_for(application)
    if app is None:
        desktop = Atspi.get_desktop(0)
        seen = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
        print("FAIL: Zelvo did not appear on the accessibility bus; it has:",
              ", ".join(repr(a.get_name()) for a in seen if a is not None) or "nothing")
        return 1
    status = wait_for(lambda: next((w for w in windows(app) if w.get_name() == "Zelvo"), None))
    if status is None:
        print("FAIL: the status window did not appear")
        return 1
    counted = {}
    problems = unnamed(status, counted)
    checked = ["the status window"]

    opened = [("menu item", "Check Components…", "the components window"),
              ("push button", "Edit Config", "the password prompt")]
    for role, name, what in opened:
        before = {w.get_name() for w in windows(app)}
        control = find(status, role, name)
        if control is None:
            problems.append(f"no {role} {name!r} in the status window")
            continue
        press(control)
        window = wait_for(lambda: next((w for w in windows(app) if w.get_name() not in before), None))
        if window is None:
            problems.append(f"{name!r} opened no window")
            continue
        # Its controls arrive on the bus a moment after the window.
        time.sleep(1.0)
        problems += unnamed(window, counted)
        checked.append(what)
        close = find(window, "push button", "Done") or find(window, "push button", "Cancel")
        if close is not None:
            press(close)

    for problem in problems:
        print("FAIL:", problem)
    if not problems:
        print("every control is named in", ", ".join(checked) + ":",
              ", ".join(f"{count} {role}" for role, count in sorted(counted.items())))
    return 1 if problems else 0


sys.exit(main())
