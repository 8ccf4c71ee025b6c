/*
 * Walks all descendants recursively and drops every connection whose receiver is `owner`.
 */
#include "widgets/childconnections.h"

#include <QObject>

void disconnectChildren(QObject *owner)
{
    const QList<QObject *> children = owner->findChildren<QObject *>();
    for (QObject *child : children)
        QObject::disconnect(child, nullptr, owner, nullptr);
}
