"""Prints the accessible tree of a running app as screen readers see it over AT-SPI, the items shown, one a
line ("role: name", indented by depth, with the focused, selected and checked states). Fails (exit 1) when
a control has no name, or when the chart or its legend holds an item that does not read "name, size, share".
Usage: AccessibleTree.py <application name>"""
import re
import sys

import pyatspi

CONTROLS = {'push button', 'toggle button', 'check box', 'radio button', 'list item', 'menu item',
            'page tab', 'text', 'entry', 'combo box', 'slider', 'spin button', 'link', 'chart', 'list',
            'check menu item', 'radio menu item'}
READING = re.compile(r'^.+, [0-9.,]+ (bytes?|[KMGTPE]i?B), [0-9.,<]+ ?%$')

faults = []


def walk(node, depth, within):
    role, name, states = node.getRoleName(), node.name or '', node.getState()
    if depth > 1 and not states.contains(pyatspi.STATE_SHOWING):
        return
    marks = ''.join(f' [{label}]' for state, label in ((pyatspi.STATE_FOCUSED, 'focused'),
                                                        (pyatspi.STATE_SELECTED, 'selected'),
                                                        (pyatspi.STATE_CHECKED, 'checked'))
                    if states.contains(state))
    print('  ' * depth + f'{role}: "{name}"{marks}')
    if role in CONTROLS and not name.strip():
        faults.append(f'a {role} without a name')
    if role == 'list item' and within in ('chart', 'Legend') and not READING.match(name):
        faults.append(f'the {within} item "{name}" does not read "name, size, share"')
    inner = 'chart' if role == 'chart' else 'Legend' if role == 'list' and name == 'Legend' else within
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, inner)


apps = [a for a in pyatspi.Registry.getDesktop(0) if a is not None and a.name == sys.argv[1]]
if not apps:
    sys.exit(f'{sys.argv[1]} is not on the accessibility bus')
for app in apps:
    walk(app, 0, None)
for fault in faults:
    print('fault: ' + fault)
sys.exit(1 if faults else 0)
