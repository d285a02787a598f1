const params = Window.this.parameters;
ScriptOM.probe.note("child:" + (params ? params.value : "none"));
Window.this.setModal(true);
Window.this.state = Window.WINDOW_SHOWN;
// The window takes the size its opener asked.
for (let i = 0; i < 100 && Window.this.box("dimension").join() !== "300,200"; ++i) await new Promise((r) => setTimeout(r, 10));
ScriptOM.probe.note("child-size:" + Window.this.box("dimension").join());
params.ownerState.hits += 1;
params.answer(params.value + 1);
Window.this.close("ok");
