"""Answers one question about a running app as a screen reader has it over AT-SPI, walking the accessible tree
down from the application, as a reader does that lists the windows or climbs up from a focused control.
Usage: AccessibleQuery.py <application> focused
           prints "role: name" of the focused object; fails when no object has the focus
       AccessibleQuery.py <application> inside <role> <name>
           prints the showing objects inside the first showing object of that role and name, one
           "role: name" a line ("[disabled]" after one that is); fails when there is no such object"""
import sys

import pyatspi


def showing(node):
    return node.getState().contains(pyatspi.STATE_SHOWING)


def nodes(node, depth=0):
    yield node, depth
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None and (depth == 0 or showing(child)):
            yield from nodes(child, depth + 1)


def line(node):
    disabled = '' if node.getState().contains(pyatspi.STATE_ENABLED) else ' [disabled]'
    return f'{node.getRoleName()}: {node.name or ""}{disabled}'


apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == sys.argv[1]]
if not apps:
    sys.exit(f'{sys.argv[1]} is not on the accessibility bus')
question = sys.argv[2]
for app in apps:
    for node, depth in nodes(app):
        if depth == 0:
            continue
        if question == 'focused' and node.getState().contains(pyatspi.STATE_FOCUSED):
            print(line(node))
            sys.exit(0)
        if question == 'inside' and node.getRoleName() == sys.argv[3] and (node.name or '') == sys.argv[4] \
                and showing(node):
            for inner, _ in nodes(node, 1):
                if inner is not node:
                    print(line(inner))
            sys.exit(0)
sys.exit(1)
