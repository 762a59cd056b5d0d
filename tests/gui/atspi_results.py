"""What a screen reader finds of a batch's results: run by atspi_results.sh inside its own
display and session bus, with the program started on two files of FOLDER.

Answers the batch's question and the end box through their buttons' actions, as assistive
technology would, then checks that the results table is there, named "Results", holds a
row per file, and is reached with the Tab key (pressed with xdotool on WINDOW_NAME)."""
import subprocess
import sys
import time

import pyatspi


def walk(node, depth=0):
    if node is None or depth > 40:
        return
    yield node
    for i in range(node.childCount):
        yield from walk(node.getChildAtIndex(i), depth + 1)


def wait_for(what, find, seconds=20):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found is not None:
            return found
        time.sleep(0.2)
    sys.exit("never found: " + what)


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Zentrova":
            return app
    return None


def find_in_app(predicate):
    app = application()
    if app is None:
        return None
    for node in walk(app):
        try:
            if predicate(node):
                return node
        except Exception:  # an object gone while looked at
            pass
    return None


def press(button_name, near_text):
    """Presses the button of the box whose text starts with near_text."""
    def box():
        return find_in_app(lambda n: n.getRoleName() in ("alert", "dialog")
                           and any(c.getRoleName() == "label" and c.name.startswith(near_text)
                                   for c in walk(n)))
    dialog = wait_for("box " + near_text, box)
    button = next((n for n in walk(dialog)
                   if n.getRoleName() == "push button" and n.name.replace("&", "") == button_name),
                  None)
    if button is None:
        sys.exit("no button %s in the box %s" % (button_name, near_text))
    button.queryAction().doAction(0)


def main():
    press("Yes", "Translate 2 files")
    press("OK", "2 files: ")
    table = wait_for("the results table",
                     lambda: find_in_app(lambda n: n.getRoleName() == "table"))
    if table.name != "Results":
        sys.exit("the table is named %r" % table.name)
    states = table.getState()
    if not states.contains(pyatspi.STATE_SHOWING) or not states.contains(pyatspi.STATE_FOCUSABLE):
        sys.exit("the table is not shown or cannot take the focus")
    rows = table.queryTable().nRows
    if rows != 2:
        sys.exit("the table has %d rows" % rows)
    # Once the end box has gone, the main window is the one window of that name.
    def main_window():
        windows = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Zentrova$"],
                                 capture_output=True, text=True).stdout.split()
        return windows[0] if len(windows) == 1 else None
    window = wait_for("the main window alone", main_window)
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)
    visited = []
    for _ in range(16):
        subprocess.run(["xdotool", "key", "Tab"], check=True)
        time.sleep(0.3)
        if table.getState().contains(pyatspi.STATE_FOCUSED):
            print("the results table is named, holds 2 rows and is reached by Tab")
            return
        focused = find_in_app(lambda n: n.getState().contains(pyatspi.STATE_FOCUSED)
                              and n.getRoleName() not in ("page tab", "table cell"))
        visited.append("%s %r" % (focused.getRoleName(), focused.name) if focused else "-")
    sys.exit("Tab never reached the results table: " + ", ".join(visited))


main()
