"""Rooms and instance lists side by side with what a plain-Python engine does.

InstanceList.append/remove resolve an instance id through the engine's dict; a plain list is
handed the instance itself. A room's event method forwards to tav6.Room_<Event>; the plain way
calls that engine function directly.
"""

import os
import sys
import timeit

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(os.environ.get("PELAKITE_BUILD", os.path.join(ROOT, "build", "python")))
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
sys.path[:0] = [BUILD, os.path.join(ROOT, "engine"), os.path.dirname(os.path.abspath(__file__))]

import boot  # noqa: E402
import harness  # noqa: E402

pelakite, screen = boot.start()
import tav6  # noqa: E402

NUMBER = 200_000
REPEAT = 7

record = tav6.ObjectRecord("bench")
crowd = [tav6.Instance(record) for _ in range(20)]
target = crowd[0]
room = pelakite.TavRoom()
room.alarmed_objects = []
room.all_objects = []
room.mouse_leftpressed_objects = []
event = tav6.pygame.event.Event(tav6.pygame.MOUSEBUTTONDOWN, pos=(0, 0), button=1)


def best(stmt, setup="pass", **names):
    namespace = dict(names)
    timer = timeit.Timer(stmt, setup, globals=namespace)
    return min(timer.repeat(REPEAT, NUMBER)) / NUMBER


CASES = [
    # label, pelakite statement, plain statement, goal (least plain / pelakite)
    ("append(id) vs list.append(instance)",
     ("il.append(i)", "il = InstanceList(); i = target.id"),
     ("pl.append(x)", "pl = []; x = target"), 1 / 3),
    ("append(instance) vs list.append(instance)",
     ("il.append(x)", "il = InstanceList(); x = target"),
     ("pl.append(x)", "pl = []; x = target"), None),
    ("append(TavVar(id)) vs list.append(instance)",
     ("il.append(v)", "il = InstanceList(); v = TavVar(target.id)"),
     ("pl.append(x)", "pl = []; x = target"), None),
    ("append(id)+remove(id) vs list append+remove, 20 items",
     ("il.append(i); il.remove(i)", "il = InstanceList(crowd[1:]); i = target.id"),
     ("pl.append(x); pl.remove(x)", "pl = list(crowd[1:]); x = target"), None),
    ("room.StepAlarms() vs Room_StepAlarms(room)",
     ("room.StepAlarms()", "pass"), ("Room_StepAlarms(room)", "pass"), 1 / 1.5),
    ("room.MouseButtonDown(e) vs Room_MouseButtonDown(room, e)",
     ("room.MouseButtonDown(event)", "pass"),
     ("Room_MouseButtonDown(room, event)", "pass"), 1 / 1.5),
    ("room.AddInstance(x) vs Room_AddInstance(room, x)",
     ("room.AddInstance(target); room.all_objects.clear()", "pass"),
     ("Room_AddInstance(room, target); room.all_objects.clear()", "pass"), 1 / 1.5),
]

NAMES = dict(InstanceList=pelakite.InstanceList, TavVar=getattr(pelakite, "TavVar", None),
             target=target, crowd=crowd, room=room, event=event,
             Room_StepAlarms=tav6.Room_StepAlarms,
             Room_MouseButtonDown=tav6.Room_MouseButtonDown,
             Room_AddInstance=tav6.Room_AddInstance)


def main():
    bench = harness.Bench("room", "rooms and instance lists beside a plain-Python engine")
    for label, (ours, our_setup), (plain, plain_setup), goal in CASES:
        mine = best(ours, our_setup, **NAMES)
        theirs = best(plain, plain_setup, **NAMES)
        bench.row(label, mine, theirs, plain.split(";")[0], goal=goal)
    bench.save()


if __name__ == "__main__":
    main()
