#pragma once
// QCustomPlot, for the graphs and the tests that look into them. Its header includes the print
// module's umbrella header, and through it every header of QtCore, QtGui, QtWidgets and
// QtPrintSupport: seconds of compile time in each file that includes it. Its declarations use
// nothing of the print module (its own Qt includes carry what they need), so that header is taken
// as read while it is included; a later include of it still gets the whole module.
#ifndef QT_QTPRINTSUPPORT_MODULE_H
#define QT_QTPRINTSUPPORT_MODULE_H
#include <qcustomplot.h>
#undef QT_QTPRINTSUPPORT_MODULE_H
#else
#include <qcustomplot.h>
#endif
