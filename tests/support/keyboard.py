"""Keyboard and screen-reader checks for the end-to-end scripts: the focus
chain a Tab key walks, and the interactive controls a screen reader lists.

    chain = keyboard.walk_focus_chain(window)   # presses Tab until focus comes round
    keyboard.assert_reaches_every_control(window, chain)
    keyboard.assert_every_control_named(window)
"""
import e2e

TAB = 0xff09

# What a keyboard user must be able to reach with Tab, and a screen reader
# must be able to name. Toolbar buttons and menu items are reached through
# the menus and their shortcuts, as in KDE and GNOME programs.
_INTERACTIVE = ("ROLE_PUSH_BUTTON", "ROLE_TOGGLE_BUTTON", "ROLE_CHECK_BOX", "ROLE_RADIO_BUTTON", "ROLE_COMBO_BOX",
                "ROLE_TEXT", "ROLE_ENTRY", "ROLE_PASSWORD_TEXT", "ROLE_SPIN_BUTTON", "ROLE_SLIDER", "ROLE_TABLE",
                "ROLE_TREE_TABLE", "ROLE_TREE", "ROLE_LIST", "ROLE_LIST_BOX", "ROLE_PAGE_TAB")
_CELLS = ("ROLE_TABLE_CELL", "ROLE_LIST_ITEM", "ROLE_TREE_ITEM", "ROLE_COLUMN_HEADER", "ROLE_ROW_HEADER")
_LISTS = ("ROLE_TABLE", "ROLE_TREE_TABLE", "ROLE_TREE", "ROLE_LIST", "ROLE_LIST_BOX")


def _roles(names):
    pyatspi = e2e.accessibility()
    return tuple(getattr(pyatspi, name) for name in names if hasattr(pyatspi, name))


SHIFT, CONTROL, ALT = 1, 4, 8  # X modifier masks


def key(symbol, modifiers=0):
    """A key press as the user makes it, with the modifiers (a mask) held."""
    pyatspi = e2e.accessibility()
    if modifiers:
        pyatspi.Registry.generateKeyboardEvent(modifiers, None, pyatspi.KEY_LOCKMODIFIERS)
    try:
        pyatspi.Registry.generateKeyboardEvent(symbol, None, pyatspi.KEY_SYM)
    finally:
        if modifiers:
            pyatspi.Registry.generateKeyboardEvent(modifiers, None, pyatspi.KEY_UNLOCKMODIFIERS)


def _state(node, name):
    return node.getState().contains(getattr(e2e.accessibility(), name))


def _in_toolbar(node):
    pyatspi = e2e.accessibility()
    parent = node.parent
    while parent is not None:
        if parent.getRole() in (pyatspi.ROLE_TOOL_BAR, pyatspi.ROLE_MENU_BAR, pyatspi.ROLE_MENU):
            return True
        if parent.getRole() in (pyatspi.ROLE_DIALOG, pyatspi.ROLE_FRAME, pyatspi.ROLE_WINDOW):
            return False
        parent = parent.parent
    return False


def identity(node):
    """A control's place in the tree: the same control gives the same tuple."""
    path = []
    while node is not None and node.getRole() not in _roles(("ROLE_APPLICATION",)):
        path.append((node.getRoleName(), node.getIndexInParent()))
        node = node.parent
    return tuple(reversed(path))


def control_of(node):
    """The control a focused part belongs to: a table for its cell."""
    if node is not None and node.getRole() in _roles(_CELLS):
        parent = node.parent
        while parent is not None and parent.getRole() not in _roles(_LISTS):
            parent = parent.parent
        if parent is not None:
            return parent
    return node


class _FocusTracker:
    """The control that has the keyboard focus, as a screen reader learns it:
    from the focus events, not from the states (a table keeps calling its
    current cell focused after the focus has left it)."""

    def __init__(self):
        from gi.repository import Atspi, GLib
        self._context = GLib.MainContext.default()
        self.last = None
        self._listener = Atspi.EventListener.new(self._on_event)
        self._listener.register("object:state-changed:focused")

    def _on_event(self, event):
        if event.detail1 == 1:
            self.last = event.source

    def current(self):
        while self._context.iteration(False):
            pass
        return self.last


_tracker = []


def tracker():
    if not _tracker:
        _tracker.append(_FocusTracker())
    return _tracker[0]


def _inside(node, root):
    while node is not None:
        if identity(node) == identity(root):
            return True
        node = node.parent
    return False


def _focused_by_state(root):
    return e2e.find(root, lambda node: node is not None and _state(node, "STATE_FOCUSED") and
                    _state(node, "STATE_SHOWING") and node.getRole() not in _roles(_CELLS))


def focused(root):
    """The control in root that has the keyboard focus, or None."""
    node = tracker().current()
    if node is None:
        node = _focused_by_state(root)  # focused before anyone listened
    if node is None or not _inside(node, root):
        return None
    # A container may say it has the focus with the control inside it (a
    # dialog's button box and its default button): the control is meant.
    while node.getRole() not in _roles(_INTERACTIVE):
        inner = e2e.find(node, lambda child: child is not None and child is not node and
                         _state(child, "STATE_FOCUSED") and _state(child, "STATE_SHOWING"))
        if inner is None:
            break
        node = inner
    return control_of(node)


def describe(node):
    return "%s %r" % (node.getRoleName(), node.name) if node is not None else "nothing"


def interactive_controls(root, reachable_only=True):
    """Showing, enabled controls a user works with (toolbar and menu items aside)."""
    roles = _roles(_INTERACTIVE)
    found = []

    def visit(node):
        if node is None or not _state(node, "STATE_SHOWING"):
            return
        if node.getRole() in roles and not _in_toolbar(node):
            usable = _state(node, "STATE_ENABLED") and (_state(node, "STATE_FOCUSABLE") or not reachable_only)
            if usable:
                found.append(node)
            if node.getRole() in _roles(_LISTS) or node.getRole() == _roles(("ROLE_COMBO_BOX",))[0]:
                return  # its rows and its popup list are its own parts
        for i in range(node.childCount):
            visit(node.getChildAtIndex(i))

    visit(root)
    return found


def walk_focus_chain(root, limit=120):
    """Presses Tab until the focus is back where it began; the controls in order.
    Fails when a control keeps the focus (a table that Tab does not leave)."""
    start = focused(root)
    if start is None:
        # Without a window manager nothing gives a new window the keyboard;
        # the first control asks for it, as a window manager would give it.
        controls = interactive_controls(root)
        assert controls, "no control to focus in %s" % describe(root)
        controls[0].queryComponent().grabFocus()
        start = e2e.wait_for("a focused control", lambda: focused(root), timeout=30)
    chain = [start]
    seen = {identity(start)}
    for _ in range(limit):
        before = identity(chain[-1])
        now = None
        # A field of parts takes a press for each part before the focus
        # leaves it (the hours, then the minutes of a time): a few, not forever.
        for _press in range(4):
            key(TAB)
            try:
                now = e2e.wait_for("the focus to move on from %s" % describe(chain[-1]),
                                   lambda: (lambda node: node if node is not None and identity(node) != before
                                            else None)(focused(root)), timeout=3)
                break
            except AssertionError:
                continue
        if now is None:
            # The only control there is keeps the focus: the chain is round.
            controls = interactive_controls(root)
            if len(chain) == 1 and len(controls) == 1 and identity(controls[0]) == before:
                return chain
            raise AssertionError("Tab does not leave %s" % describe(chain[-1]))
        if identity(now) == identity(start):
            return chain
        if identity(now) in seen:
            raise AssertionError("the focus came to %s twice before coming round: %s" %
                                 (describe(now), [describe(node) for node in chain]))
        seen.add(identity(now))
        chain.append(now)
    raise AssertionError("the focus never came round: %s" % [describe(node) for node in chain])


def assert_reaches_every_control(root, chain):
    reached = {identity(node) for node in chain}
    missed = [describe(node) for node in interactive_controls(root) if identity(node) not in reached]
    assert not missed, "Tab never reaches %s; it went %s" % (missed, [describe(node) for node in chain])


def assert_every_control_named(root):
    unnamed = [describe(node) + " under " + describe(node.parent)
               for node in interactive_controls(root, reachable_only=False) if not node.name.strip()]
    assert not unnamed, "controls without a name: %s" % unnamed
