#!/usr/bin/env python3
"""A stand-in for org.freedesktop.portal.Desktop's GlobalShortcuts interface, for the answers a
real portal rarely gives: refusals, none at all, a session the desktop ends.

    fake_shortcuts_portal.py PLAN LOG

Each CreateSession and BindShortcuts call takes (and removes) the first line of PLAN:
    code N [opts]   Response N with no results
    silent          no Response; Close on the request is logged
    ok [opts]       Response 0; BindShortcuts binds the shortcuts it is given
opts: delay=MS (wait before answering, default 50); at-create (CreateSession binds the shortcuts
in its options and lists them, as KDE 5.27 does); close=MS (the desktop ends the session MS
after the answer); activate=ID (after the answer, ID is activated in another session, then in
this one); change=ID:TRIGGER (after the answer, the desktop gives ID another key, reported with
ShortcutsChanged for another session, then for this one). With PLAN empty a call is answered with code 2.
Triggers are described as KDE does: CTRL+F9 becomes Ctrl+F9.
LOG gets one line per call, per Close and per session the fake ends.
"""
import shlex
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

PORTAL_PATH = '/org/freedesktop/portal/desktop'
SHORTCUTS = 'org.freedesktop.portal.GlobalShortcuts'
REQUEST = 'org.freedesktop.portal.Request'
SESSION = 'org.freedesktop.portal.Session'
MODIFIER_WORDS = {'SHIFT': 'Shift', 'CTRL': 'Ctrl', 'ALT': 'Alt', 'LOGO': 'Meta'}


def describe(trigger):
    words = str(trigger).split('+')
    return '+'.join([MODIFIER_WORDS.get(w, w) for w in words[:-1]] + words[-1:]) if trigger else ''


def shortcut_text(shortcuts):
    return ','.join('%s:%s' % (sid, props.get('preferred_trigger', '')) for sid, props in shortcuts)


def listed(shortcuts):
    return dbus.Array([dbus.Struct((dbus.String(sid), dbus.Dictionary({
        'description': dbus.String(props.get('description', '')),
        'trigger_description': dbus.String(describe(props.get('preferred_trigger', ''))),
    }, signature='sv'))) for sid, props in shortcuts], signature='(sa{sv})')


class Request(dbus.service.Object):
    def __init__(self, bus, path, log):
        super().__init__(bus, path)
        self.path = path
        self.log = log
        self.open = True

    @dbus.service.method(REQUEST, in_signature='', out_signature='')
    def Close(self):
        self.log('close-request %s' % self.path)
        self.finish()

    @dbus.service.signal(REQUEST, signature='ua{sv}')
    def Response(self, code, results):
        pass

    def answer(self, code, results, then=None):
        if self.open:
            self.Response(dbus.UInt32(code), dbus.Dictionary(results, signature='sv'))
            self.finish()
            if then:
                then()
        return False  # one shot for GLib.timeout_add

    def finish(self):
        if self.open:
            self.open = False
            self.remove_from_connection()


class Session(dbus.service.Object):
    def __init__(self, bus, path, log, forget):
        super().__init__(bus, path)
        self.path = path
        self.log = log
        self.forget = forget
        self.open = True

    @dbus.service.method(SESSION, in_signature='', out_signature='')
    def Close(self):
        self.log('close-session %s' % self.path)
        self.finish()

    @dbus.service.signal(SESSION, signature='a{sv}')
    def Closed(self, details):
        pass

    def end_by_desktop(self):
        if self.open:
            self.log('closed-by-portal %s' % self.path)
            self.Closed(dbus.Dictionary({}, signature='sv'))
            self.finish()
        return False

    def finish(self):
        if self.open:
            self.open = False
            self.forget(self.path)
            self.remove_from_connection()


class Portal(dbus.service.Object):
    def __init__(self, bus, plan, log):
        super().__init__(bus, PORTAL_PATH)
        self.bus = bus
        self.plan = plan
        self.log = log
        self.sessions = {}
        self.requests = []

    def next_answer(self):
        with open(self.plan) as f:
            lines = [line for line in f.read().splitlines() if line.strip()]
        with open(self.plan, 'w') as f:
            f.write(''.join(line + '\n' for line in lines[1:]))
        words = shlex.split(lines[0]) if lines else ['code', '2']
        kind, rest = words[0], words[1:]
        code = int(rest.pop(0)) if kind == 'code' else 0
        opts = dict(w.split('=', 1) if '=' in w else (w, '') for w in rest)
        return kind, code, opts, ' '.join(words)

    def path_of(self, kind, sender, token):
        return '%s/%s/%s/%s' % (PORTAL_PATH, kind, sender.lstrip(':').replace('.', '_'), token)

    def answer_later(self, request, kind, code, results, opts, session=None):
        def after():
            if session is None:
                return
            if 'close' in opts:
                GLib.timeout_add(int(opts['close']), session.end_by_desktop)
            if 'activate' in opts:
                sid = dbus.String(opts['activate'])
                stamp = dbus.UInt64(1)
                none = dbus.Dictionary({}, signature='sv')
                self.Activated(dbus.ObjectPath(PORTAL_PATH + '/session/someone_else/other'), sid, stamp, none)
                self.Activated(dbus.ObjectPath(session.path), sid, stamp, none)
            if 'change' in opts:
                sid, trigger = opts['change'].split(':', 1)
                changed = listed([(sid, {'description': sid, 'preferred_trigger': trigger})])
                self.ShortcutsChanged(dbus.ObjectPath(PORTAL_PATH + '/session/someone_else/other'), changed)
                self.ShortcutsChanged(dbus.ObjectPath(session.path), changed)
        if kind != 'silent':
            GLib.timeout_add(int(opts.get('delay', '50')), request.answer, code, results, after)

    @dbus.service.method(SHORTCUTS, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
    def CreateSession(self, options, sender):
        token = str(options.get('handle_token', ''))
        handle = self.path_of('request', sender, token)
        session_path = self.path_of('session', sender, str(options.get('session_handle_token', '')))
        shortcuts = [(str(s), dict(p)) for s, p in options.get('shortcuts', [])]
        kind, code, opts, answer = self.next_answer()
        self.log('create handle=%s token=%s session=%s shortcuts=%s answer=%s' %
                 (handle, token, session_path, shortcut_text(shortcuts), answer))
        if session_path in self.sessions:
            self.log('error: session %s exists' % session_path)
            raise dbus.exceptions.DBusException('session exists', name='org.freedesktop.DBus.Error.Failed')
        request = Request(self.bus, handle, self.log)
        self.requests.append(request)
        session = None
        results = {}
        if kind == 'ok':
            session = Session(self.bus, session_path, self.log, self.sessions.pop)
            self.sessions[session_path] = session
            session.shortcuts = shortcuts if 'at-create' in opts else []
            results = {'session_handle': dbus.String(session_path)}
            if 'at-create' in opts:
                results['shortcuts'] = listed(shortcuts)
        self.answer_later(request, kind, code, results, opts, session)
        return dbus.ObjectPath(handle)

    @dbus.service.method(SHORTCUTS, in_signature='oa(sa{sv})sa{sv}', out_signature='o', sender_keyword='sender')
    def BindShortcuts(self, session_path, shortcuts, parent_window, options, sender):
        token = str(options.get('handle_token', ''))
        handle = self.path_of('request', sender, token)
        shortcuts = [(str(s), dict(p)) for s, p in shortcuts]
        kind, code, opts, answer = self.next_answer()
        self.log('bind handle=%s token=%s session=%s shortcuts=%s answer=%s' %
                 (handle, token, session_path, shortcut_text(shortcuts), answer))
        session = self.sessions.get(str(session_path))
        if session is None:
            self.log('error: no session %s' % session_path)
            raise dbus.exceptions.DBusException('no such session', name='org.freedesktop.DBus.Error.AccessDenied')
        request = Request(self.bus, handle, self.log)
        self.requests.append(request)
        results = {}
        if kind == 'ok':
            session.shortcuts = shortcuts
            results = {'shortcuts': listed(shortcuts)}
        self.answer_later(request, kind, code, results, opts, session)
        return dbus.ObjectPath(handle)

    @dbus.service.signal(SHORTCUTS, signature='osta{sv}')
    def Activated(self, session_handle, shortcut_id, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature='oa(sa{sv})')
    def ShortcutsChanged(self, session_handle, shortcuts):
        pass

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='ss', out_signature='v')
    def Get(self, interface, name):
        if interface == SHORTCUTS and name == 'version':
            return dbus.UInt32(1)
        raise dbus.exceptions.DBusException('no property %s.%s' % (interface, name),
                                            name='org.freedesktop.DBus.Error.UnknownProperty')

    @dbus.service.method(dbus.PROPERTIES_IFACE, in_signature='s', out_signature='a{sv}')
    def GetAll(self, interface):
        return dbus.Dictionary({'version': dbus.UInt32(1)} if interface == SHORTCUTS else {}, signature='sv')


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: fake_shortcuts_portal.py PLAN LOG')
    plan, log_path = sys.argv[1:]

    def log(line):
        with open(log_path, 'a') as f:
            f.write(line + '\n')

    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, plan, log)
    # The name last, so that a caller who sees it finds the object ready.
    name = dbus.service.BusName('org.freedesktop.portal.Desktop', bus, do_not_queue=True)
    log('ready')
    GLib.MainLoop().run()
    del portal, name


if __name__ == '__main__':
    main()
