/*
 * Constructs a bare widget that takes its parent and ignores the model.
 */
#include "StatusView.h"

StatusView::StatusView(AppModel &, QWidget *parent) : QWidget(parent) {}
