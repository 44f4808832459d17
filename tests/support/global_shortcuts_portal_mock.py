'''The desktop portal's GlobalShortcuts interface as GNOME 48 serves it, for tests.

A python-dbusmock template, loaded on a private session bus with
    python3 -m dbusmock --session --template global_shortcuts_portal_mock.py

What it does like the desktop: CreateSession binds nothing (whatever the shortcuts option
holds) and answers without shortcuts; BindShortcuts shows the desktop's "allow these shortcuts"
dialog and, once the user allows, binds them for the application (the caller's shortcut ids),
which later sessions of the same application find bound (ListShortcuts) without a dialog. Every
call is answered through the Response signal of a Request object named after the caller and its
handle_token; sessions are named after the caller and their session_handle_token and closed when
the caller leaves the bus. Activated and Deactivated go to the session holding the shortcut.

What the test drives, on the org.freedesktop.DBus.Mock interface of the main object:
  SetDialogAnswer(i)     0: the user allows, 1: the user refuses, -1: the dialog stays open
  AnswerDialog(u)        answers the open dialog with this response code
  DialogsShown() -> u    dialogs shown so far
  Press(s) / Release(s)  the user presses / lets go of the shortcut with this id
  BoundShortcuts() -> as the ids bound for the application
'''

import uuid

import dbus
import dbus.lowlevel
from gi.repository import GLib

from dbusmock import MOCK_IFACE

BUS_NAME = 'org.freedesktop.portal.Desktop'
MAIN_OBJ = '/org/freedesktop/portal/desktop'
MAIN_IFACE = 'org.freedesktop.portal.GlobalShortcuts'
SYSTEM_BUS = False

REQUEST_IFACE = 'org.freedesktop.portal.Request'
SESSION_IFACE = 'org.freedesktop.portal.Session'

state = {
    'dialog_answer': 0,
    'pending_dialog': None,  # (request path, session path, shortcuts)
    'dialogs': 0,
    'bound': {},  # shortcut id -> properties, the application's
    'sessions': {},  # path -> {'owner'}
    'request_counter': 0,
    'main': None,
}


def _sender_part(sender):
    return str(sender)[1:].replace('.', '_')


def _request_path(sender, options):
    token = options.get('handle_token')
    if not token:
        state['request_counter'] += 1
        token = f't{state["request_counter"]}'
    return dbus.ObjectPath(f'{MAIN_OBJ}/request/{_sender_part(sender)}/{token}')


def _respond(path, code, results):
    def emit():
        message = dbus.lowlevel.SignalMessage(path, REQUEST_IFACE, 'Response')
        message.append(dbus.UInt32(code), dbus.Dictionary(results, signature='sv'),
                       signature='ua{sv}')
        state['main'].connection.send_message(message)
        return False
    GLib.idle_add(emit)


def _shortcut_list(ids):
    return dbus.Array([dbus.Struct((i, dbus.Dictionary(
        {'description': state['bound'][i].get('description', ''),
         'trigger_description': state['bound'][i].get('preferred_trigger', '')},
        signature='sv')), signature='sa{sv}') for i in ids], signature='(sa{sv})')


def _session_of(sender, path):
    session = state['sessions'].get(str(path))
    if session is None or session['owner'] != str(sender):
        raise dbus.exceptions.DBusException('Invalid session',
                                            name='org.freedesktop.DBus.Error.AccessDenied')
    return session


def _close(path):
    state['sessions'].pop(str(path), None)
    if state['pending_dialog'] and state['pending_dialog'][1] == str(path):
        state['pending_dialog'] = None
    try:
        state['main'].RemoveObject(path)
    except dbus.exceptions.DBusException:
        pass


def _finish_bind(request, path, shortcuts, code):
    if str(path) not in state['sessions']:
        return
    if code != 0:
        _respond(request, code, {})
        return
    for shortcut_id, properties in shortcuts:
        state['bound'][str(shortcut_id)] = {str(k): str(v) for k, v in properties.items()}
    _respond(request, 0, {'shortcuts': _shortcut_list([str(s[0]) for s in shortcuts])})


def _signal(name, shortcut_id):
    for path, session in state['sessions'].items():
        message = dbus.lowlevel.SignalMessage(MAIN_OBJ, MAIN_IFACE, name)
        message.set_destination(session['owner'])
        message.append(dbus.ObjectPath(path), str(shortcut_id),
                       dbus.UInt64(GLib.get_monotonic_time() // 1000),
                       dbus.Dictionary({}, signature='sv'), signature='osta{sv}')
        state['main'].connection.send_message(message)


def load(mock, parameters):
    state['main'] = mock
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({'version': dbus.UInt32(1)}, signature='sv'))


@dbus.service.method(MAIN_IFACE, in_signature='a{sv}', out_signature='o', sender_keyword='sender')
def CreateSession(self, options, sender=None):
    request = _request_path(sender, options)
    token = options.get('session_handle_token') or uuid.uuid4().hex
    path = f'{MAIN_OBJ}/session/{_sender_part(sender)}/{token}'
    if path in state['sessions']:
        raise dbus.exceptions.DBusException('Session exists',
                                            name='org.freedesktop.portal.Error.Failed')
    state['sessions'][path] = {'owner': str(sender)}
    self.AddObject(path, SESSION_IFACE, {'version': dbus.UInt32(1)}, [])
    from dbusmock import get_object
    get_object(path).AddMethod(SESSION_IFACE, 'Close', '', '', lambda obj: _close(obj.path))

    def owner_changed(new_owner, path=path):
        if not new_owner:
            _close(path)
    self.connection.watch_name_owner(str(sender), owner_changed)
    # GNOME binds nothing here, whatever the options ask.
    _respond(request, 0, {'session_handle': path})
    return request


@dbus.service.method(MAIN_IFACE, in_signature='oa(sa{sv})sa{sv}', out_signature='o',
                     sender_keyword='sender')
def BindShortcuts(self, session_handle, shortcuts, parent_window, options, sender=None):
    _session_of(sender, session_handle)
    request = _request_path(sender, options)
    state['dialogs'] += 1
    listed = [(str(s[0]), dict(s[1])) for s in shortcuts]
    answer = state['dialog_answer']
    if answer < 0:
        state['pending_dialog'] = (request, str(session_handle), listed)
    else:
        _finish_bind(request, str(session_handle), listed, answer)
    return request


@dbus.service.method(MAIN_IFACE, in_signature='oa{sv}', out_signature='o',
                     sender_keyword='sender')
def ListShortcuts(self, session_handle, options, sender=None):
    _session_of(sender, session_handle)
    request = _request_path(sender, options)
    _respond(request, 0, {'shortcuts': _shortcut_list(list(state['bound']))})
    return request


@dbus.service.method(MOCK_IFACE, in_signature='i', out_signature='')
def SetDialogAnswer(self, answer):
    state['dialog_answer'] = int(answer)


@dbus.service.method(MOCK_IFACE, in_signature='u', out_signature='')
def AnswerDialog(self, code):
    pending = state['pending_dialog']
    if pending is None:
        raise dbus.exceptions.DBusException('No dialog open',
                                            name='org.freedesktop.DBus.Error.Failed')
    state['pending_dialog'] = None
    _finish_bind(pending[0], pending[1], pending[2], int(code))


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='u')
def DialogsShown(self):
    return dbus.UInt32(state['dialogs'])


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def Press(self, shortcut_id):
    _signal('Activated', shortcut_id)


@dbus.service.method(MOCK_IFACE, in_signature='s', out_signature='')
def Release(self, shortcut_id):
    _signal('Deactivated', shortcut_id)


@dbus.service.method(MOCK_IFACE, in_signature='', out_signature='as')
def BoundShortcuts(self):
    return dbus.Array(list(state['bound']), signature='s')
