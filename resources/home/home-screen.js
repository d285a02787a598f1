// Placeholder of the home screen until the home screen's own pages arrive.
export class HomeScreen extends Element {
  render() {
    return <div class="home-screen" />;
  }
}
