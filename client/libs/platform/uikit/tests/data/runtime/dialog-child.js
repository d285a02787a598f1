const params = Window.this.parameters;
ScriptOM.probe.note("child:" + (params ? params.value : "none"));
Window.this.setModal(true);
Window.this.state = Window.WINDOW_SHOWN;
params.ownerState.hits += 1;
params.answer(params.value + 1);
Window.this.close("ok");
