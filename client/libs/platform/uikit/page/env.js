// The kit's "@env" module: the same object as the global Env.
export const launch = (url) => globalThis.Env.launch(url);
export const path = (name) => globalThis.Env.path(name);
export const PLATFORM = "Linux";
export const OS = "Linux";
export default globalThis.Env;
