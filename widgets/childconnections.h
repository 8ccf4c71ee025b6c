#pragma once

class QObject;

// Ends every connection from `owner`'s descendants to `owner`. A window or panel with
// controls calls it first in its destructor: destroying the QWidget part closes it and
// moves the focus on, and a field that loses the focus writes its value to a slot of an
// object whose own members are gone by then.
void disconnectChildren(QObject *owner);
