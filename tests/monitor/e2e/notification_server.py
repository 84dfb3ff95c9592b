#!/usr/bin/python3
"""A stand-in desktop notification server (org.freedesktop.Notifications) on
the session bus. Every Notify is appended to LOG as one JSON line; SIGUSR1
clicks the newest notification (ActionInvoked with "default"), as a user's
click would. "ready" is the first line once the name is owned.

    notification_server.py LOG
"""
import json
import signal
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

INTERFACE = "org.freedesktop.Notifications"


class Server(dbus.service.Object):
    def __init__(self, bus, log):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.log = log
        self.next_id = 1
        self.newest = 0

    def write(self, record):
        self.log.write(json.dumps(record) + "\n")
        self.log.flush()

    @dbus.service.method(INTERFACE, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, timeout):
        notification_id = int(replaces_id) or self.next_id
        if notification_id == self.next_id:
            self.next_id += 1
        self.newest = notification_id
        self.write({"id": notification_id, "replaces": int(replaces_id), "app": str(app_name),
                    "summary": str(summary), "body": str(body), "actions": [str(a) for a in actions]})
        return notification_id

    @dbus.service.method(INTERFACE, out_signature="as")
    def GetCapabilities(self):
        return ["actions", "body"]

    @dbus.service.method(INTERFACE, out_signature="ssss")
    def GetServerInformation(self):
        return ("stand-in", "korvane tests", "1", "1.2")

    @dbus.service.method(INTERFACE, in_signature="u")
    def CloseNotification(self, notification_id):
        self.NotificationClosed(notification_id, 3)

    @dbus.service.signal(INTERFACE, signature="us")
    def ActionInvoked(self, notification_id, action_key):
        pass

    @dbus.service.signal(INTERFACE, signature="uu")
    def NotificationClosed(self, notification_id, reason):
        pass

    def click(self):
        if self.newest:
            self.write({"clicked": self.newest})
            self.ActionInvoked(self.newest, "default")
        return True


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    log = open(sys.argv[1], "a")
    server = Server(bus, log)
    name = dbus.service.BusName(INTERFACE, bus, do_not_queue=True)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, server.click)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, lambda: loop.quit() or False)
    server.write("ready")
    loop.run()
    del name


if __name__ == "__main__":
    main()
